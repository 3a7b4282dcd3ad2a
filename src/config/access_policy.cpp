/*
 * Decides whether a page in a given window and webview may run a command. build_access_policy
 * turns the compiled-in command tables into grants, which check_access looks up by full command
 * name, and into manifests, which list permission names and play no part in the check.
 * check_access first asks is_local_page about the page, lets application commands from local pages
 * through while no manifest for them is set, and tests the rest against the refusals and the
 * grants. Without a fitting grant, those are refused.
 */
#include "config/access_policy.hpp"

#include <array>
#include <span>

#include "base/url/url.hpp"
#include "config/app_context.hpp"

namespace zelqa::config {

namespace {

constexpr std::string_view MAIN_WINDOW_PATTERN = "main";
// Marks the commands of groups and components. command_key builds the table keys with it and
// check_access tests for it, so both depend on the same text.
constexpr std::string_view COMPONENT_COMMAND_PREFIX = "plugin:";

// The shell's own custom schemes; pages served under them are its own.
constexpr std::array<std::string_view, 1> REGISTERED_SCHEMES = {LOCAL_SHELL_SCHEME};

// The spans own nothing and view the constant arrays below, which must therefore have static
// storage. Moving a command from granted to ungranted keeps its names in the manifest but takes
// away its grant.
struct CommandGroup {
    std::string_view name;
    std::span<const std::string_view>
        granted; // the group's default set: granted to "main", local pages
    std::span<const std::string_view>
        ungranted; // further commands of the group, named by its manifest only
};

// The written length must follow the list. Too small a number does not compile, but too large a
// one leaves empty names at the end, which build_access_policy would turn into keys such as
// "plugin:app|".
constexpr std::array<std::string_view, 8> APP_GRANTED = {
    "name",          "version",           "identifier",      "bundle_type",
    "shell_version", "register_listener", "remove_listener", "supports_multiple_windows"};
// A page in "main" that calls "plugin:app|hide" is refused under the built policy, even though the
// group's manifest names "allow-hide".
constexpr std::array<std::string_view, 4> APP_UNGRANTED = {"show", "hide", "set_theme",
                                                           "set_dock_visibility"};

constexpr std::array<std::string_view, 4> EVENT_GRANTED = {"emit", "emit_to", "listen", "unlisten"};

constexpr std::array<std::string_view, 5> IMAGE_GRANTED = {"new", "from_bytes", "from_path", "rgba",
                                                           "size"};

constexpr std::array<std::string_view, 22> MENU_GRANTED = {"new",
                                                           "append",
                                                           "prepend",
                                                           "insert",
                                                           "remove",
                                                           "remove_at",
                                                           "items",
                                                           "get",
                                                           "popup",
                                                           "create_default",
                                                           "set_as_app_menu",
                                                           "set_as_window_menu",
                                                           "text",
                                                           "set_text",
                                                           "is_enabled",
                                                           "set_enabled",
                                                           "set_accelerator",
                                                           "is_checked",
                                                           "set_checked",
                                                           "set_icon",
                                                           "set_as_help_menu",
                                                           "set_as_window_list_menu"};

constexpr std::array<std::string_view, 8> PATH_GRANTED = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute"};

constexpr std::array<std::string_view, 1> RESOURCES_GRANTED = {"close"};

// Names need to be unique only within a group: "new" is also a menu command, but the keys
// "plugin:tray|new" and "plugin:menu|new" differ.
constexpr std::array<std::string_view, 12> TRAY_GRANTED = {"new",
                                                           "get_by_id",
                                                           "remove_by_id",
                                                           "set_icon",
                                                           "set_menu",
                                                           "set_tooltip",
                                                           "set_title",
                                                           "set_visible",
                                                           "set_temp_dir",
                                                           "set_icon_template",
                                                           "set_menu_on_left_click",
                                                           "rect"};

constexpr std::array<std::string_view, 4> WEBVIEW_GRANTED = {"list", "position", "size",
                                                             "toggle_devtools"};
constexpr std::array<std::string_view, 9> WEBVIEW_UNGRANTED = {
    "create",   "close",     "navigate", "reload",    "set_position",
    "set_size", "set_focus", "set_zoom", "clear_data"};

// Names are compared whole, so the grant for toggle_maximize does not extend to maximize, which is
// ungranted.
constexpr std::array<std::string_view, 28> WINDOW_GRANTED = {"list",
                                                             "scale_factor",
                                                             "inner_position",
                                                             "outer_position",
                                                             "inner_size",
                                                             "outer_size",
                                                             "is_fullscreen",
                                                             "is_minimized",
                                                             "is_maximized",
                                                             "is_focused",
                                                             "is_decorated",
                                                             "is_resizable",
                                                             "is_maximizable",
                                                             "is_minimizable",
                                                             "is_closable",
                                                             "is_visible",
                                                             "is_enabled",
                                                             "is_always_on_top",
                                                             "is_always_on_bottom",
                                                             "is_skip_taskbar",
                                                             "title",
                                                             "theme",
                                                             "current_monitor",
                                                             "primary_monitor",
                                                             "monitor_from_point",
                                                             "available_monitors",
                                                             "cursor_position",
                                                             "toggle_maximize"};
constexpr std::array<std::string_view, 16> WINDOW_UNGRANTED = {
    "create",       "close",          "destroy",           "show",          "hide",      "minimize",
    "maximize",     "unminimize",     "unmaximize",        "set_focus",     "set_title", "set_size",
    "set_position", "set_fullscreen", "set_always_on_top", "start_dragging"};

constexpr std::array<CommandGroup, 9> CORE_GROUPS = {{
    {"app", APP_GRANTED, APP_UNGRANTED},
    {"event", EVENT_GRANTED, {}},
    {"image", IMAGE_GRANTED, {}},
    {"menu", MENU_GRANTED, {}},
    {"path", PATH_GRANTED, {}},
    {"resources", RESOURCES_GRANTED, {}},
    {"tray", TRAY_GRANTED, {}},
    {"webview", WEBVIEW_GRANTED, WEBVIEW_UNGRANTED},
    {"window", WINDOW_GRANTED, WINDOW_UNGRANTED},
}};

// Components that offer page commands: no page is granted any of them.
constexpr std::array<std::string_view, 3> DEEP_LINK_COMMANDS = {"get_current", "register",
                                                                "is_registered"};
constexpr std::array<std::string_view, 4> GLOBAL_SHORTCUT_COMMANDS = {
    "register", "unregister", "unregister_all", "is_registered"};
constexpr std::array<std::string_view, 3> NOTIFICATION_COMMANDS = {"is_permission_granted",
                                                                   "request_permission", "notify"};
constexpr std::array<std::string_view, 2> OPENER_COMMANDS = {"open_url", "reveal_item_in_dir"};
constexpr std::array<std::string_view, 3> UPDATER_COMMANDS = {"check", "download", "install"};

struct ComponentCommands {
    std::string_view name;
    std::span<const std::string_view> commands;
};

// A component added here gets a manifest but no grant, so under the built policy a call such as
// "plugin:updater|install" is refused in every window.
constexpr std::array<ComponentCommands, 5> COMPONENTS = {{
    {"deep-link", DEEP_LINK_COMMANDS},
    {"global-shortcut", GLOBAL_SHORTCUT_COMMANDS},
    {"notification", NOTIFICATION_COMMANDS},
    {"opener", OPENER_COMMANDS},
    {"updater", UPDATER_COMMANDS},
}};

// Joins "window" and "title" into "plugin:window|title". check_access looks up its command
// unchanged, so callers must pass exactly this form.
std::string command_key(std::string_view group, std::string_view command) {
    return std::string(COMPONENT_COMMAND_PREFIX).append(group).append("|").append(command);
}

// A manifest names "allow-" and "deny-" for each command plus the group's "default" set.
PermissionManifest group_manifest(std::string key, std::span<const std::string_view> first,
                                  std::span<const std::string_view> second) {
    // The event group gives "default" and two names for each of its four commands, nine in all.
    // The "deny-" names are only listed; they put nothing into the refusals table.
    PermissionManifest manifest{std::move(key), {"default"}};
    for (auto part : {first, second}) {
        for (auto command : part) {
            manifest.permissions.push_back(std::string("allow-").append(command));
            manifest.permissions.push_back(std::string("deny-").append(command));
        }
    }
    return manifest;
}

// Glob over window labels: "*" any run, "?" one character, everything else literal.
bool glob_match(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::size_t star = std::string_view::npos, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star starts out as an empty run; its place and the text position are kept so
            // that the run can grow later.
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            // On a mismatch the last star takes one more character and matching restarts right
            // behind it. With "a*c" against "abc", "b" fails against "c", the star takes "b", and
            // "c" then matches.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The text is used up and trailing stars have been skipped as empty runs, so "main*" fits
    // "main" while "main?" does not.
    return p == pattern.size();
}

// An empty pattern list matches nothing. The built grants leave webview_patterns empty and so
// depend on the window label alone.
bool any_match(const std::vector<std::string>& patterns, std::string_view label) {
    for (const auto& pattern : patterns) {
        if (glob_match(pattern, label)) return true;
    }
    return false;
}

bool grant_fits(const CommandGrant& grant, bool local_page, std::string_view window_label,
                std::string_view webview_label) {
    // This test rules a grant out whatever the labels are. After it one matching label is enough,
    // so a webview with a different label inside window "main" still gets that window's grants.
    if (grant.local_only && !local_page) return false;
    return any_match(grant.webview_patterns, webview_label) ||
           any_match(grant.window_patterns, window_label);
}

bool any_grant_fits(const std::map<std::string, std::vector<CommandGrant>>& table,
                    std::string_view command, bool local_page, std::string_view window_label,
                    std::string_view webview_label) {
    // The map's default ordering offers no string_view lookup, hence the temporary string. Command
    // names must match exactly; only labels are treated as globs.
    auto it = table.find(std::string(command));
    if (it == table.end()) return false;
    for (const auto& grant : it->second) {
        if (grant_fits(grant, local_page, window_label, webview_label)) return true;
    }
    return false;
}

// The URL is parsed on the first call and kept until the program ends, so callers may hold the
// reference. C++ runs the initialisation once even if several threads arrive together.
const base::Url& application_url() {
    // The configured page source is a directory, so the pages are served from the root of the local
    // shell origin.
    static const base::Url url = *base::Url::parse(std::string(LOCAL_SHELL_ORIGIN) + "/");
    return url;
}

} // namespace

// Leaves refusals empty and has_app_command_manifest false, so local pages may run commands
// without the "plugin:" prefix from any window, while the grants reach only window "main". The
// result holds fifteen manifests: nine for the groups, "core" itself and five for the components.
AccessPolicy build_access_policy() {
    AccessPolicy policy;
    PermissionManifest core{"core", {"default"}};
    for (const auto& group : CORE_GROUPS) {
        for (auto command : group.granted) {
            // The braces fill CommandGrant by position: window patterns, no webview patterns,
            // local_only, no scope. Reordering the struct's fields means changing this line as
            // well.
            policy.grants[command_key(group.name, command)].push_back(
                CommandGrant{{std::string(MAIN_WINDOW_PATTERN)}, {}, true, std::nullopt});
        }
        std::string key = std::string("core:").append(group.name);
        // "core" refers to each group's default set by name, for example "core:event:default".
        core.permissions.push_back(key + ":default");
        policy.manifests.emplace(key, group_manifest(key, group.granted, group.ungranted));
    }
    policy.manifests.emplace(core.key, std::move(core));
    for (const auto& component : COMPONENTS) {
        // Components use their bare name as the key, without the "core:" that groups carry.
        // emplace keeps the first entry for a key, so names must not repeat.
        std::string key(component.name);
        policy.manifests.emplace(key, group_manifest(key, component.commands, {}));
    }
    return policy;
}

bool is_local_page(std::string_view page_url) {
    auto url = base::Url::parse(page_url);
    // A URL that does not parse counts as remote, so no local_only grant can fit it.
    if (!url) return false;

    // Pages of the local shell origin.
    if (url->scheme() == LOCAL_SHELL_SCHEME && url->has_host() && url->hostname() == "localhost")
        return true;

    // Pages under the application URL.
    const auto& app = application_url();
    // Scheme, host and port must all agree before the path prefix counts; a prefix test on the
    // whole URL text could also accept a longer host name that begins the same way.
    if (url->scheme() == app.scheme() && url->host() == app.host() && url->port() == app.port() &&
        url->pathname().starts_with(app.pathname())) {
        return true;
    }

    // Pages of the shell's own custom schemes. http and https are never among them.
    for (auto scheme : REGISTERED_SCHEMES) {
        // The scheme alone decides here, without a look at host or port. A scheme added to
        // REGISTERED_SCHEMES therefore opens every local_only grant to its pages, as long as the
        // window or webview label fits.
        if (url->scheme() == scheme) return true;
    }
    return false;
}

std::optional<std::string> check_access(const AccessPolicy& policy, std::string_view command,
                                        std::string_view page_url, std::string_view window_label,
                                        std::string_view webview_label) {
    const bool component_command = command.starts_with(COMPONENT_COMMAND_PREFIX);
    const bool local_page = is_local_page(page_url);

    // This exit comes before the refusals are read, so a refusal of an application command has no
    // effect on local pages until has_app_command_manifest is set. Once it is set, such commands
    // need a grant like the others.
    if (!component_command && local_page && !policy.has_app_command_manifest) return std::nullopt;

    // Refusals go through the same matching as grants, including local_only, which defaults to
    // true: a refusal left at that default does not touch remote pages.
    const bool refused =
        any_grant_fits(policy.refusals, command, local_page, window_label, webview_label);
    // A fitting refusal outweighs any grant. Under the built policy "plugin:window|title" from a
    // local page in "main" passes, while "plugin:window|close" finds no grant and ends in the text
    // below.
    if (!refused &&
        any_grant_fits(policy.grants, command, local_page, window_label, webview_label)) {
        return std::nullopt;
    }
    return std::string("Command ").append(command).append(" not allowed by ACL");
}

} // namespace zelqa::config
