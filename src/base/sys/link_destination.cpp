#include "base/sys/link_destination.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace zelqa::base {
namespace {

// The kernel's own bound on the links of one path (MAXSYMLINKS).
constexpr int MAX_LINKS = 40;

} // namespace

std::expected<std::filesystem::path, int> link_destination(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int links = 0; links <= MAX_LINKS; ++links) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0) {
            if (errno == ENOENT) return at;
            return std::unexpected(errno);
        }
        if (!S_ISLNK(info.st_mode)) return at;
        std::error_code error;
        const auto named = std::filesystem::read_symlink(at, error);
        if (error) return std::unexpected(error.value());
        // Not normalised: ".." must go up from where the folder's own links lead, as the kernel
        // does.
        at = named.is_absolute() ? named : at.parent_path() / named;
    }
    return std::unexpected(ELOOP);
}

} // namespace zelqa::base
