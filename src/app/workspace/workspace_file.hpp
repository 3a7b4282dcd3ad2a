#pragma once
// "workspace.json": the saved workspace origin in the application's configuration directory.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace zelqa::app {

inline constexpr std::string_view WORKSPACE_CONFIG_FILE = "workspace.json";
inline constexpr std::filesystem::perms WORKSPACE_CONFIG_MODE =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
// A saved origin takes well under a hundred bytes; a larger file is not ours.
inline constexpr std::size_t WORKSPACE_CONFIG_MAX_BYTES = 1024 * 1024;

// The file inside `config_dir`; none when the directory is unknown (an empty path).
[[nodiscard]] std::optional<std::filesystem::path> workspace_config_path(
    const std::filesystem::path& config_dir);

// The strict reader: the `origin` string of a `{"origin": ...}` object or of a one-string array, or
// none. Only the JSON shape is checked here; the text is not yet a normalised origin.
[[nodiscard]] std::optional<std::string> parse_persisted_workspace(std::string_view text);

// The saved origin when the file exists and everything in it is acceptable; never reports, never
// writes.
[[nodiscard]] std::optional<base::Url> load_workspace_origin(
    const std::filesystem::path& config_dir);

// The file's JSON text without its final line feed: the object on three lines, two-space indent.
[[nodiscard]] std::expected<std::string, std::string> serialize_persisted_workspace(
    std::string_view origin_text);

// Replaces the file with the origin's text form, mode 0600, or gives the failure text of the first
// failing step. The old file stays whole until the new one is complete on disk. A symbolic link
// stays: the file it leads to is replaced (created, when the link leads to nothing).
[[nodiscard]] std::expected<void, std::string> save_workspace_origin(
    const std::filesystem::path& config_dir, const base::Url& origin);

} // namespace zelqa::app
