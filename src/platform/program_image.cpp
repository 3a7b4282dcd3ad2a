/*
 * Prefers a non-empty APPIMAGE, because inside an application image the /proc/self/exe link names
 * the executable in the temporary mount, not the image file that was started.
 */
#include "platform/program_image.hpp"

#include <cstdlib>

#include "platform/os_error.hpp"

namespace zelqa::platform {

std::expected<std::filesystem::path, std::string> program_image_path() {
    if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && *appimage != '\0')
        return std::filesystem::path(appimage);
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("Could not locate the running program: " + os_error_text(ec.value()));
    return exe;
}

} // namespace zelqa::platform
