#pragma once
// The compiled-in application context: configuration, identity, window icon, assets and access
// grants.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/version/semver.hpp"
#include "config/access_policy.hpp"
#include "config/asset_store.hpp"

namespace zelqa::config {

inline constexpr std::string_view APP_NAME = "Zelqa";
inline constexpr std::string_view APP_IDENTIFIER = "ai.zelqa.app";
inline constexpr std::string_view DEEP_LINK_SCHEME = "zelqa";
inline constexpr std::string_view LOCAL_SHELL_SCHEME = "zelqa-shell";
inline constexpr std::string_view LOCAL_SHELL_ORIGIN = "zelqa-shell://localhost";
// Scripts, styles, fonts and connections from the page's own origin only; images also as data:
// URLs.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' "
    "data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action "
    "'self'";
static_assert(CONTENT_SECURITY_POLICY.size() == 194);

struct BuildConfig {
    std::string app_name;
    std::string app_version;
    std::string app_identifier;
    std::string content_security_policy;
    // Nothing reads this: the folder it names is no longer part of the tree.
    std::string web_shell_dir;
    // Nothing reads this: the program no longer makes the files it names.
    std::vector<std::string> bundle_icons;
    std::vector<nlohmann::json> declared_windows;
    std::optional<nlohmann::json> declared_tray_icon;
    std::map<std::string, nlohmann::json> component_settings;
    bool freeze_object_prototype = false;
    bool policy_rewrite_locked = false;
    bool expose_global_api = false;
    bool use_identifier_as_gtk_id = false;
    std::optional<std::string> dev_content_security_policy;
    std::optional<std::map<std::string, std::string>> extra_response_headers;
    std::vector<std::string> file_access_scope;
};

struct PackageIdentity {
    std::string name;
    base::Version version;
    std::string_view authors;
    std::string_view description;
    std::string_view program_name;
};

// One size of the window icon: 8-bit RGBA pixels, rows top to bottom.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct AppContext {
    BuildConfig config;
    PackageIdentity package;
    // The mark at several sizes, smallest first.
    std::vector<WindowIcon> default_window_icon;
    std::shared_ptr<const AssetStore> assets;
    AccessPolicy access_policy;
};

// The sizes packed one after another, each as its width and height (32-bit big-endian) and its
// pixels; nothing when the bytes are not whole sizes.
[[nodiscard]] std::optional<std::vector<WindowIcon>> unpack_window_icons(
    std::span<const std::uint8_t> packed);

[[nodiscard]] AppContext generate_app_context(AssetStore assets);
// Body of the short-lived thread that builds the context.
[[nodiscard]] AppContext app_context_thread_body(AssetStore assets);

} // namespace zelqa::config
