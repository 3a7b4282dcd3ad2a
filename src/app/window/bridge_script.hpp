#pragma once
// The main window's initialization script: the read-only bridge object and the page-side routing of
// links and pop-ups that leave the workspace.
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace zelqa::app {

// The `shell` word of the bridge object.
inline constexpr std::string_view BRIDGE_SHELL_NAME = "webkitgtk";
inline constexpr std::string_view BRIDGE_PLATFORM = "linux";

// Renders the script. `allowed_origin` is the workspace origin's text form (no trailing "/") and is
// written as a JSON string literal; the other three are fixed texts without quotes or backslashes
// and are written inside single quotes as they stand.
[[nodiscard]] std::string render_bridge_script(std::string_view allowed_origin,
                                               std::string_view platform, std::string_view version,
                                               std::string_view toggle_shortcut);

// The main window's script for the workspace `origin`, with this build's platform, version and
// shortcut text: the setup step renders it for the start origin, a change of origin renders it
// anew.
[[nodiscard]] std::string main_window_bridge_script(const base::Url& origin);

} // namespace zelqa::app
