#include "base/updater/package_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>

namespace zelqa::base {
namespace {

// No user names a file like this: the sweep matches nothing else.
constexpr std::string_view MARKER = ".zelqa-update-";
constexpr std::size_t UNIQUE_LENGTH = 12;
constexpr std::string_view UNIQUE_LETTERS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int CREATE_ATTEMPTS = 100;

struct InFlight {
    std::mutex mutex;
    bool exiting = false;
    std::filesystem::path path; // empty when no package file exists
};

// Never destroyed: the download thread may still run while the process exits.
InFlight& in_flight() {
    static auto* record = new InFlight();
    return *record;
}

std::string name_prefix(std::string_view target_name) {
    return "." + std::string(target_name) + std::string(MARKER);
}

std::filesystem::path directory_of(const std::filesystem::path& target) {
    return target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
}

std::expected<std::string, int> unique_letters() {
    std::array<unsigned char, UNIQUE_LENGTH> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        filled += static_cast<std::size_t>(n);
    }
    std::string letters;
    for (unsigned char b : bytes) letters += UNIQUE_LETTERS[b % UNIQUE_LETTERS.size()];
    return letters;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` in `dir_fd` is still the file open as `fd`.
bool still_named(int dir_fd, const char* name, int fd) {
    struct stat open_st {};
    struct stat named_st {};
    return ::fstat(fd, &open_st) == 0 &&
           ::fstatat(dir_fd, name, &named_st, AT_SYMLINK_NOFOLLOW) == 0 &&
           same_file(open_st, named_st);
}

// The file is created, then locked: a sweep may lock and remove it in between, so it counts only
// when its name still holds it once the lock is held. From then on no sweep can take it.
std::expected<std::pair<std::filesystem::path, UniqueFd>, int> create_locked(
    const std::filesystem::path& target) {
    const auto dir = directory_of(target);
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return std::unexpected(errno);
    const std::string prefix = name_prefix(target.filename().string());
    for (int attempt = 0; attempt < CREATE_ATTEMPTS; ++attempt) {
        auto unique = unique_letters();
        if (!unique) return std::unexpected(unique.error());
        const std::string name = prefix + *unique;
        UniqueFd fd(::openat(dir_fd.get(), name.c_str(),
                             O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        // Held by someone else already: a sweep that is about to remove it. Never waited for, so
        // nothing can hold the download up; the next start's sweep takes a file left this way.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK || errno == EINTR) continue;
            return std::unexpected(errno);
        }
        if (still_named(dir_fd.get(), name.c_str(), fd.get()))
            return std::pair{target.parent_path() / name, std::move(fd)};
    }
    return std::unexpected(EEXIST);
}

} // namespace

std::expected<PackageFile, int> PackageFile::create(const std::filesystem::path& target) {
    auto& record = in_flight();
    // Created under the lock, so an exit either finds the file recorded or stops its creation.
    std::lock_guard lock(record.mutex);
    if (record.exiting) return std::unexpected(ECANCELED);
    auto created = create_locked(target);
    if (!created) return std::unexpected(created.error());
    record.path = created->first;
    return PackageFile(std::move(created->first), std::move(created->second));
}

PackageFile::PackageFile(PackageFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

PackageFile::~PackageFile() {
    if (path_.empty()) return;
    auto& record = in_flight();
    std::lock_guard lock(record.mutex);
    if (record.path == path_) record.path.clear();
    // Removed under both locks, so an exit that no longer finds the record finds no file either,
    // and no sweep meets it unlocked.
    ::unlink(path_.c_str());
    path_.clear();
    fd_.reset();
}

std::expected<void, int> PackageFile::sync() {
    if (::fsync(fd_.get()) != 0) return std::unexpected(errno);
    return {};
}

std::unexpected<PackageFile::Failure> PackageFile::fail(Step step, int error) {
    ::unlink(path_.c_str());
    path_.clear();
    fd_.reset();
    return std::unexpected(Failure{step, error});
}

std::expected<void, PackageFile::Failure> PackageFile::install(mode_t mode,
                                                               const FileIdentity& target) {
    auto& record = in_flight();
    // The check and the rename under one lock: once the exit has begun, nothing takes the
    // program's place, whole or half written.
    std::lock_guard lock(record.mutex);
    record.path.clear();
    if (record.exiting) return fail(Step::RENAME, ECANCELED);
    if (auto synced = sync(); !synced) return fail(Step::WRITE, synced.error());
    // Created 0600; the caller's mode is set whatever the umask says.
    if (::fchmod(fd_.get(), mode) != 0) return fail(Step::MODE, errno);
    // As late as can be: a package manager may have put its own file there meanwhile.
    auto there = target.still_there();
    if (!there) return fail(Step::TARGET_REPLACED, there.error());
    if (!*there) return fail(Step::TARGET_REPLACED, ESTALE);
    if (::rename(path_.c_str(), target.path.c_str()) != 0) return fail(Step::RENAME, errno);
    path_.clear();
    // Best effort: the new file is in place either way.
    if (UniqueFd dir_fd(
            ::open(directory_of(target.path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        dir_fd) {
        ::fsync(dir_fd.get());
    }
    // The lock goes only now, with the file in place under the target's name.
    fd_.reset();
    return {};
}

bool is_package_file_name(std::string_view name, std::string_view target_name) {
    const std::string prefix = name_prefix(target_name);
    if (target_name.empty() || name.size() != prefix.size() + UNIQUE_LENGTH ||
        !name.starts_with(prefix))
        return false;
    name.remove_prefix(prefix.size());
    return std::ranges::all_of(
        name, [](char c) { return UNIQUE_LETTERS.find(c) != std::string_view::npos; });
}

void remove_leftover_packages(const std::filesystem::path& target) {
    const auto dir = directory_of(target);
    const std::string target_name = target.filename().string();
    UniqueFd dir_fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir_fd) return;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!is_package_file_name(name, target_name)) continue;
        // Opened through the same directory without following a link, and never waiting on it.
        UniqueFd fd(::openat(dir_fd.get(), name.c_str(),
                             O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (!fd) continue;
        struct stat st {};
        if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // A writer holds its package locked until it is gone or installed.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        if (still_named(dir_fd.get(), name.c_str(), fd.get()))
            ::unlinkat(dir_fd.get(), name.c_str(), 0);
    }
}

void abandon_package_download() {
    auto& record = in_flight();
    std::lock_guard lock(record.mutex);
    record.exiting = true;
    // Removing the name is enough: the download thread may keep writing to a file nobody sees.
    if (!record.path.empty()) ::unlink(record.path.c_str());
    record.path.clear();
}

} // namespace zelqa::base
