/*
 * Decides which file stands for the running program and pins it by device and inode. The path
 * comes from /proc/self/exe, unless APPIMAGE and APPDIR together show that the executable runs
 * from a mounted image. Recording adds the file's identity, which still_there() later compares
 * with whatever the path names by then. The first call of program_image_at_start() fixes the
 * result for the process.
 */
#include "base/sys/program_image.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "base/sys/os_error.hpp"

namespace zelqa::base {
namespace {

constexpr const char* RUNNING_EXECUTABLE = "/proc/self/exe";

// Whole components only: "/tmp/.mount_a" does not hold "/tmp/.mount_ab/usr/bin/zelqa-ai".
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
    std::error_code ec;
    const auto canonical_dir = std::filesystem::canonical(dir, ec);
    if (ec) return false;
    // The executable's name may no longer exist, for instance once it has gained " (deleted)", so
    // this form resolves the part that exists and keeps the rest.
    const auto canonical_path = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    auto [dir_end, path_end] = std::mismatch(canonical_dir.begin(), canonical_dir.end(),
                                             canonical_path.begin(), canonical_path.end());
    // The mismatch stops where either path ends. If the directory is used up, each of its
    // components matched, so a path equal to the directory counts as inside too.
    return dir_end == canonical_dir.end();
}

std::expected<struct stat, int> stat_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::unexpected(errno);
    return st;
}

std::expected<std::filesystem::path, std::string> running_executable() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink(RUNNING_EXECUTABLE, ec);
    if (ec)
        return std::unexpected("Could not locate the running program: " +
                               os_error_text(ec.value()));
    return exe;
}

} // namespace

std::expected<bool, int> FileIdentity::still_there() const {
    auto st = stat_of(path);
    if (!st) return std::unexpected(st.error());
    // An inode number is unique only within its device, so both must match.
    return st->st_dev == device && st->st_ino == inode;
}

std::expected<FileIdentity, int> identify_file(const std::filesystem::path& path) {
    auto st = stat_of(path);
    if (!st) return std::unexpected(st.error());
    return FileIdentity{path, st->st_dev, st->st_ino};
}

std::filesystem::path choose_program_image(const char* appimage, const char* appdir,
                                           const std::filesystem::path& executable) {
    if (appimage == nullptr || *appimage == '\0' || appdir == nullptr || *appdir == '\0')
        return executable;
    std::error_code ec;
    // A failed look-up also yields false, so an image path that cannot be examined falls back to
    // the executable.
    if (!std::filesystem::is_regular_file(appimage, ec) || !lies_inside(executable, appdir))
        return executable;
    return appimage;
}

std::expected<std::filesystem::path, std::string> program_image_path() {
    auto exe = running_executable();
    if (!exe) return exe;
    return choose_program_image(std::getenv("APPIMAGE"), std::getenv("APPDIR"), *exe);
}

std::expected<FileIdentity, std::string> record_program_image() {
    auto exe = running_executable();
    if (!exe) return std::unexpected(exe.error());
    auto path = choose_program_image(std::getenv("APPIMAGE"), std::getenv("APPDIR"), *exe);
    // The running file itself, not whatever its name holds by now.
    auto st = stat_of(path == *exe ? std::filesystem::path(RUNNING_EXECUTABLE) : path);
    if (!st)
        return std::unexpected("Could not locate the running program: " +
                               os_error_text(st.error()));
    return FileIdentity{std::move(path), st->st_dev, st->st_ino};
}

const std::expected<FileIdentity, std::string>& program_image_at_start() {
    // A local static is initialised once even if several threads arrive together, and a failure is
    // kept like a success, with no retry.
    static const auto recorded = record_program_image();
    return recorded;
}

} // namespace zelqa::base
