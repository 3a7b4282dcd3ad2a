#pragma once
#include <sys/types.h>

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

// A path with the file that was there when it was recorded. A package manager renames a new file
// over the program while it runs: the path then names another file, and the kernel's name for the
// running one gains " (deleted)".
struct FileIdentity {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;

    // Whether `path` still names the recorded file; errno when it names nothing.
    [[nodiscard]] std::expected<bool, int> still_there() const;
};

// `path` with the file it names now (links followed); errno when it names nothing.
[[nodiscard]] std::expected<FileIdentity, int> identify_file(const std::filesystem::path& path);

// program_image_path() with its file: for the executable, the file running (so a path already
// replaced at start never matches it); for an application image, the image file.
[[nodiscard]] std::expected<FileIdentity, std::string> record_program_image();

// record_program_image() of the first call, kept for the process. The program's start calls it, so
// restarts and updates aim at the file that was started, whatever happens to its path later.
[[nodiscard]] const std::expected<FileIdentity, std::string>& program_image_at_start();

} // namespace zelqa::base
