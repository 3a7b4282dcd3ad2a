#include "config/access_policy.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace zelqa::config {
namespace {

const AccessPolicy& policy() {
    static const AccessPolicy built = build_access_policy();
    return built;
}

TEST(AccessPolicy, GrantsTheCoreGroupsToMainForLocalPagesOnly) {
    const auto& p = policy();
    EXPECT_EQ(p.grants.size(), 92u);
    EXPECT_TRUE(p.refusals.empty());
    EXPECT_FALSE(p.has_app_command_manifest);

    std::map<std::string, int> per_group;
    for (const auto& [key, grants] : p.grants) {
        ASSERT_TRUE(key.starts_with("plugin:")) << key;
        const auto bar = key.find('|');
        ASSERT_NE(bar, std::string::npos) << key;
        ++per_group[key.substr(7, bar - 7)];
        ASSERT_EQ(grants.size(), 1u) << key;
        EXPECT_EQ(grants[0].window_patterns, std::vector<std::string>{"main"}) << key;
        EXPECT_TRUE(grants[0].webview_patterns.empty()) << key;
        EXPECT_TRUE(grants[0].local_only) << key;
        EXPECT_FALSE(grants[0].scope_id.has_value()) << key;
    }
    const std::map<std::string, int> expected = {{"app", 8},   {"event", 4},   {"image", 5},
                                                 {"menu", 22}, {"path", 8},    {"resources", 1},
                                                 {"tray", 12}, {"webview", 4}, {"window", 28}};
    EXPECT_EQ(per_group, expected);
}

TEST(AccessPolicy, ManifestsCoverCoreGroupsAndComponents) {
    const auto& p = policy();
    std::set<std::string> keys;
    for (const auto& [key, manifest] : p.manifests) {
        keys.insert(key);
        EXPECT_EQ(manifest.key, key);
        EXPECT_FALSE(manifest.permissions.empty()) << key;
        EXPECT_EQ(
            std::set<std::string>(manifest.permissions.begin(), manifest.permissions.end()).size(),
            manifest.permissions.size())
            << key << " lists a permission twice";
    }
    const std::set<std::string> expected = {
        "core",      "core:app",        "core:event",   "core:image",   "core:menu",
        "core:path", "core:resources",  "core:tray",    "core:webview", "core:window",
        "deep-link", "global-shortcut", "notification", "opener",       "updater"};
    EXPECT_EQ(keys, expected);

    // Every granted core command is named by its group's manifest.
    for (const auto& [key, grants] : p.grants) {
        const auto bar = key.find('|');
        const auto& manifest = p.manifests.at("core:" + key.substr(7, bar - 7));
        const std::string permission = "allow-" + key.substr(bar + 1);
        EXPECT_NE(std::find(manifest.permissions.begin(), manifest.permissions.end(), permission),
                  manifest.permissions.end())
            << key;
    }
}

TEST(AccessPolicy, LocalPages) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"zelqa-shell://localhost/index.html", true},
        {"zelqa-shell://localhost/index.html?reason=unreachable#x", true},
        {"zelqa-shell://localhost", true},
        {"ZELQA-SHELL://localhost/", true},
        {"zelqa-shell://LOCALHOST/", true},
        {"zelqa-shell://elsewhere/x", true}, // any page of the shell's own scheme
        {"zelqa-shell:opaque", true},
        {"http://zelqa.localhost/index.html", false},
        {"https://zelqa.localhost/", false},
        {"https://app.zelqa.ai/", false},
        {"http://localhost/", false},
        {"http://localhost:3000/chat", false},
        {"http://127.0.0.1:8080/", false},
        {"http://[::1]/", false},
        {"about:blank", false},
        {"file:///usr/share/index.html", false},
        {"data:text/html,hi", false},
        {"blob:zelqa-shell://localhost/1234", false},
        {"javascript:alert(1)", false},
        {"zelqa://open?x", false},
        {"zelqa-shellx://localhost/", false},
        {"xzelqa-shell://localhost/", false},
        {"", false},
        {"not a url", false},
        {"//localhost/", false},
    };
    for (const auto& [url, local] : cases) EXPECT_EQ(is_local_page(url), local) << url;
}

TEST(AccessPolicy, CheckAccessOutcomes) {
    struct Case {
        std::string command;
        std::string page;
        std::string window;
        bool allowed;
    };
    const std::string local = "zelqa-shell://localhost/index.html";
    const std::vector<Case> cases = {
        // The program's own commands: local pages only, whatever the window.
        {"probe_workspace_url", local, "main", true},
        {"set_workspace_config", local, "main", true},
        {"get_workspace_config", local, "second", true},
        {"open_workspace", "zelqa-shell://localhost/index.html?settings=1", "main", true},
        {"probe_workspace_url", "https://app.zelqa.ai/", "main", false},
        {"set_workspace_config", "https://app.zelqa.ai/settings", "main", false},
        {"probe_workspace_url", "http://localhost:3000/", "main", false},
        {"get_workspace_config", "http://127.0.0.1/", "main", false},
        {"get_workspace_config", "http://zelqa.localhost/index.html", "main", false},
        {"get_workspace_config", "about:blank", "main", false},
        {"get_workspace_config", "", "main", false},
        // A name no handler serves passes here on a local page; dispatch refuses it later.
        {"no_such_command", local, "main", true},
        {"no_such_command", "https://app.zelqa.ai/", "main", false},
        // Core commands: granted to "main", local pages only.
        {"plugin:app|version", local, "main", true},
        {"plugin:window|is_maximized", local, "main", true},
        {"plugin:window|toggle_maximize", local, "main", true},
        {"plugin:event|listen", local, "main", true},
        {"plugin:window|is_maximized", "https://app.zelqa.ai/", "main", false},
        {"plugin:event|emit", "http://localhost:3000/", "main", false},
        {"plugin:window|is_maximized", local, "second", false},
        {"plugin:window|is_maximized", local, "mainx", false},
        {"plugin:window|is_maximized", local, "", false},
        {"plugin:window|set_title", local, "main", false},
        {"plugin:window|IS_MAXIMIZED", local, "main", false},
        // Component commands: granted to no page.
        {"plugin:opener|open_url", local, "main", false},
        {"plugin:opener|open_url", "https://app.zelqa.ai/", "main", false},
        {"plugin:notification|is_permission_granted", "https://app.zelqa.ai/", "main", false},
        {"plugin:notification|request_permission", local, "main", false},
        {"plugin:notification|notify", "https://app.zelqa.ai/", "main", false},
        {"plugin:updater|install", local, "main", false},
        {"plugin:deep-link|get_current", local, "main", false},
        {"plugin:global-shortcut|register", local, "main", false},
    };
    for (const auto& c : cases) {
        auto refusal = check_access(policy(), c.command, c.page, c.window, c.window);
        if (c.allowed) {
            EXPECT_FALSE(refusal.has_value())
                << c.command << " from " << c.page << " in " << c.window;
        } else {
            ASSERT_TRUE(refusal.has_value())
                << c.command << " from " << c.page << " in " << c.window;
            EXPECT_EQ(*refusal, "Command " + c.command + " not allowed by ACL");
        }
    }
}

TEST(AccessPolicy, GrantMatchingRules) {
    AccessPolicy custom;
    custom.grants["plugin:x|glob"] = {CommandGrant{{"ma*", "w?n-[1]"}, {}, true, std::nullopt}};
    custom.grants["plugin:x|webview"] = {CommandGrant{{}, {"view-*"}, true, std::nullopt}};
    custom.grants["plugin:x|remote"] = {CommandGrant{{"main"}, {}, false, std::nullopt}};
    custom.grants["plugin:x|refused"] = {CommandGrant{{"*"}, {}, false, std::nullopt}};
    custom.refusals["plugin:x|refused"] = {CommandGrant{{"main"}, {}, false, std::nullopt}};
    custom.has_app_command_manifest = true;

    const std::string local = "zelqa-shell://localhost/";
    const std::string remote = "https://app.zelqa.ai/";
    struct Case {
        std::string command;
        std::string page;
        std::string window;
        std::string webview;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"plugin:x|glob", local, "main", "", true},
        {"plugin:x|glob", local, "ma", "", true},
        {"plugin:x|glob", local, "win-[1]", "", true},
        {"plugin:x|glob", local, "wn-[1]", "", false},
        {"plugin:x|glob", local, "xmain", "", false},
        {"plugin:x|glob", remote, "main", "", false},
        {"plugin:x|webview", local, "other", "view-1", true},
        {"plugin:x|webview", local, "other", "main", false},
        {"plugin:x|remote", remote, "main", "", true},
        {"plugin:x|remote", remote, "second", "", false},
        {"plugin:x|refused", local, "main", "", false},
        {"plugin:x|refused", local, "other", "", true},
        // With a manifest of its own commands, the application's commands need grants too.
        {"probe_workspace_url", local, "main", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!check_access(custom, c.command, c.page, c.window, c.webview).has_value(),
                  c.allowed)
            << c.command << " from " << c.page << " in " << c.window << "/" << c.webview;
    }
}

} // namespace
} // namespace zelqa::config
