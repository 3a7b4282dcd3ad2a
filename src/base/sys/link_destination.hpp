#pragma once
#include <expected>
#include <filesystem>

namespace zelqa::base {

// The path a write to `path` lands on: `path` itself unless it is a symbolic link, else the end of
// its chain of links, each read relative to the folder of the link that names it. A link to
// nothing gives the path it names, where a write creates the file. errno of a failing look-up, or
// ELOOP after as many links as the kernel follows.
[[nodiscard]] std::expected<std::filesystem::path, int> link_destination(
    const std::filesystem::path& path);

} // namespace zelqa::base
