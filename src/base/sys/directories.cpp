/*
 * Tries the directory itself first and climbs to its parents only on ENOENT, so an existing tree
 * costs one stat.
 */
#include "base/sys/directories.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace zelqa::base {
namespace {

bool names_directory(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

std::expected<void, int> make_directories(const std::filesystem::path& dir, mode_t mode) {
    if (dir.empty() || names_directory(dir)) return {};
    if (::mkdir(dir.c_str(), mode) == 0) return {};
    int error = errno;
    if (error == ENOENT) {
        const auto parent = dir.parent_path();
        // A bare relative name has an empty parent and the root is its own parent, so the
        // recursion ends here.
        if (parent.empty() || parent == dir) return std::unexpected(error);
        if (auto made = make_directories(parent, mode); !made) return made;
        // For "a/b/" the parent is "a/b", so this mkdir fails with EEXIST and the check below
        // turns that into success.
        if (::mkdir(dir.c_str(), mode) == 0) return {};
        error = errno;
    }
    // Another process may have made it in the meantime.
    if (names_directory(dir)) return {};
    return std::unexpected(error);
}

} // namespace zelqa::base
