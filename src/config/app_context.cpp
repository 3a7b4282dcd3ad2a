#include "config/app_context.hpp"

#include "base/sys/fatal.hpp"
#include "config/embedded_icons.hpp"
#include "config/update_settings.hpp"

namespace zelqa::config {

AppContext generate_app_context(AssetStore assets) {
    BuildConfig config;
    config.app_name = std::string(APP_NAME);
    config.app_version = ZELQA_VERSION;
    config.app_identifier = std::string(APP_IDENTIFIER);
    config.content_security_policy = std::string(CONTENT_SECURITY_POLICY);
    config.web_shell_dir = "../../shared/web-shell";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.png",  "icons/icon.icns",   "icons/icon.ico"};
    config.component_settings.emplace(
        "deep-link",
        nlohmann::json{{"desktop", {{"schemes", nlohmann::json::array({DEEP_LINK_SCHEME})}}}});
    config.component_settings.emplace(
        "updater", nlohmann::json{
                       {"endpoints", nlohmann::json::array({std::string(update_endpoint())})},
                       {"pubkey", std::string(update_public_key())},
                       {"requireSignedVersion", true},
                   });

    auto version = base::parse_version(ZELQA_VERSION);
    if (!version) base::fatal("the built-in version does not parse");
    PackageIdentity package{std::string(APP_NAME), *version, "Zelqa AI (Quendrix Software)",
                            "Zelqa \u2014 Native Desktop Workspace", "zelqa-ai"};

    return AppContext{
        std::move(config),
        std::move(package),
        WindowIcon{32, 32, {WINDOW_ICON_RGBA, WINDOW_ICON_RGBA_SIZE}},
        std::make_shared<const AssetStore>(std::move(assets)),
        build_access_policy(),
    };
}

AppContext app_context_thread_body(AssetStore assets) {
    return generate_app_context(std::move(assets));
}

} // namespace zelqa::config
