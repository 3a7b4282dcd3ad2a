#include "base/sys/program_image.hpp"

#include <algorithm>
#include <cstdlib>

#include "base/sys/os_error.hpp"

namespace zelqa::base {
namespace {

// Whole components only: "/tmp/.mount_a" does not hold "/tmp/.mount_ab/usr/bin/zelqa-ai".
bool lies_inside(const std::filesystem::path& path, const std::filesystem::path& dir) {
    std::error_code ec;
    const auto canonical_dir = std::filesystem::canonical(dir, ec);
    if (ec) return false;
    const auto canonical_path = std::filesystem::weakly_canonical(path, ec);
    if (ec) return false;
    auto [dir_end, path_end] = std::mismatch(canonical_dir.begin(), canonical_dir.end(),
                                             canonical_path.begin(), canonical_path.end());
    return dir_end == canonical_dir.end();
}

} // namespace

std::filesystem::path choose_program_image(const char* appimage, const char* appdir,
                                           const std::filesystem::path& executable) {
    if (appimage == nullptr || *appimage == '\0' || appdir == nullptr || *appdir == '\0')
        return executable;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(appimage, ec) || !lies_inside(executable, appdir))
        return executable;
    return appimage;
}

std::expected<std::filesystem::path, std::string> program_image_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::unexpected("Could not locate the running program: " +
                               os_error_text(ec.value()));
    return choose_program_image(std::getenv("APPIMAGE"), std::getenv("APPDIR"), exe);
}

} // namespace zelqa::base
