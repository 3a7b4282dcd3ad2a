#pragma once
// The four commands the offline page calls: read and change the workspace origin, check a
// server, and open the workspace when it answers.
#include <string>
#include <string_view>

#include "app/app_services.hpp"
#include "base/url/url.hpp"
#include "shell/command_bridge.hpp"

namespace zelqa::app {

inline constexpr std::string_view GET_WORKSPACE_CONFIG = "get_workspace_config";
inline constexpr std::string_view SET_WORKSPACE_CONFIG = "set_workspace_config";
inline constexpr std::string_view PROBE_WORKSPACE_URL = "probe_workspace_url";
inline constexpr std::string_view OPEN_WORKSPACE = "open_workspace";

inline constexpr std::string_view INVALID_WORKSPACE_ORIGIN_TEXT =
    "Enter a valid https:// URL (or http://localhost for local dev).";
inline constexpr std::string_view INVALID_PROBE_URL_TEXT = "Invalid workspace URL";

// {"origin":…,"defaultOrigin":…,"isCustom":…}, compact, keys in this order.
[[nodiscard]] std::string workspace_config_json(const base::Url& origin);

// The handler registered with the window shell, called on the GUI thread. Takes the four commands
// by their exact names and gives false for any other, which the window shell then rejects as not
// found.
bool dispatch_command(shell::CommandRequest request);
// The same with the services given explicitly; `dispatch_command` passes those of the request's
// application.
bool dispatch_page_command(const AppServices& services, shell::CommandRequest request);

} // namespace zelqa::app
