#pragma once
// Which page commands the window shell lets through, for which windows and which pages.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelqa::config {

struct CommandGrant {
    std::vector<std::string> window_patterns; // glob patterns over window labels
    std::vector<std::string> webview_patterns;
    bool local_only = true;
    std::optional<std::string> scope_id;
};

struct PermissionManifest {
    std::string key;
    std::vector<std::string> permissions;
};

struct AccessPolicy {
    std::map<std::string, std::vector<CommandGrant>> grants;
    std::map<std::string, std::vector<CommandGrant>> refusals;
    bool has_app_command_manifest = false;
    std::map<std::string, PermissionManifest> manifests;
};

// The compiled-in grants of the main window.
[[nodiscard]] AccessPolicy build_access_policy();

// Whether a page URL counts as local: the local shell origin, anything under the application URL,
// or one of the custom schemes the shell registers. Every http or https page is remote.
[[nodiscard]] bool is_local_page(std::string_view page_url);

// Runs the access check; gives nothing when the call may go ahead, else the refusal text
// "Command {} not allowed by ACL".
[[nodiscard]] std::optional<std::string> check_access(const AccessPolicy& policy,
                                                      std::string_view command,
                                                      std::string_view page_url,
                                                      std::string_view window_label,
                                                      std::string_view webview_label);

} // namespace zelqa::config
