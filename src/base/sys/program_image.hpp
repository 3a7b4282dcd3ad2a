#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace zelqa::base {

// The file that runs this program: the application image named by APPIMAGE when the program runs
// from one, else the executable itself. Restarts, updates and the link handler's desktop entry all
// use it.
[[nodiscard]] std::expected<std::filesystem::path, std::string> program_image_path();

// The rule behind it, given the two variables (null when unset) and the running executable.
// Everything that an image-packaged terminal or launcher starts inherits APPIMAGE, so it counts
// only when the executable lies inside APPDIR (where the image is mounted) and APPIMAGE names an
// existing regular file.
[[nodiscard]] std::filesystem::path choose_program_image(const char* appimage, const char* appdir,
                                                         const std::filesystem::path& executable);

} // namespace zelqa::base
