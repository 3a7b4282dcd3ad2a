#pragma once
#include <expected>
#include <filesystem>
#include <string>

namespace zelqa::platform {
// The file that runs this program: the application image named by APPIMAGE when the program runs from
// one, else the executable itself. Restarts, updates and the link handler's desktop entry all use it.
[[nodiscard]] std::expected<std::filesystem::path, std::string> program_image_path();
} // namespace zelqa::platform
