/*
 * Assembles the AppContext from compiled-in constants, the access policy and the asset store
 * handed in. generate_app_context fills the build settings and package identity, and has
 * unpack_window_icons decode the built-in icon data, treating malformed data as fatal.
 */
#include "config/app_context.hpp"

#include "base/sys/fatal.hpp"
#include "config/app_version.hpp"
#include "config/embedded_icons.hpp"
#include "config/update_settings.hpp"

namespace zelqa::config {
namespace {

// Needs at least four bytes, which the caller checks. Bytes are widened before the shift; 00 00 01
// 00 gives 256.
std::uint32_t read_be32(std::span<const std::uint8_t> bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

} // namespace

// Reads records until the input is used up. One bad record discards the whole list, while empty
// input gives an empty list and not a failure.
std::optional<std::vector<WindowIcon>> unpack_window_icons(std::span<const std::uint8_t> packed) {
    // Larger than any icon a desktop shows; keeps the size arithmetic far from overflow.
    constexpr std::uint32_t MAX_SIDE = 1024;
    std::vector<WindowIcon> icons;
    while (!packed.empty()) {
        if (packed.size() < 8) return std::nullopt;
        const std::uint32_t width = read_be32(packed);
        const std::uint32_t height = read_be32(packed.subspan(4));
        if (width == 0 || height == 0 || width > MAX_SIDE || height > MAX_SIDE) return std::nullopt;
        // Four bytes per pixel: a 32 by 32 icon takes 4096 bytes, or 4104 with its eight-byte
        // header.
        const std::size_t length = std::size_t{width} * height * 4;
        // The header check above keeps this subtraction from wrapping below zero.
        if (packed.size() - 8 < length) return std::nullopt;
        icons.push_back(WindowIcon{width, height, packed.subspan(8, length)});
        packed = packed.subspan(8 + length);
    }
    return icons;
}

AppContext generate_app_context(AssetStore assets) {
    BuildConfig config;
    config.app_name = std::string(APP_NAME);
    config.app_version = std::string(APP_VERSION);
    config.app_identifier = std::string(APP_IDENTIFIER);
    config.content_security_policy = std::string(CONTENT_SECURITY_POLICY);
    config.web_shell_dir = "../../shared/web-shell";
    config.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.png",  "icons/icon.icns",   "icons/icon.ico"};
    config.component_settings.emplace(
        "deep-link",
        nlohmann::json{{"desktop", {{"schemes", nlohmann::json::array({DEEP_LINK_SCHEME})}}}});
    // json::array makes the endpoints a list even though there is only one.
    config.component_settings.emplace(
        "updater", nlohmann::json{
                       {"endpoints", nlohmann::json::array({std::string(update_endpoint())})},
                       {"pubkey", std::string(update_public_key())},
                       {"requireSignedVersion", true},
                   });

    auto window_icon = unpack_window_icons({WINDOW_ICONS, WINDOW_ICONS_SIZE});
    // The return below dereferences window_icon, so execution must not continue past this check
    // without a value.
    if (!window_icon) base::fatal("the built-in window icon does not unpack");
    PackageIdentity package{std::string(APP_NAME), app_version(), "Zelqa AI (Quendrix Software)",
                            "Zelqa \u2014 Native Desktop Workspace", "zelqa-ai"};

    return AppContext{
        std::move(config),       std::move(package),
        std::move(*window_icon), std::make_shared<const AssetStore>(std::move(assets)),
        build_access_policy(),
    };
}

// Takes the store by value and moves it on, so the caller's object need not outlive the call.
AppContext app_context_thread_body(AssetStore assets) {
    return generate_app_context(std::move(assets));
}

} // namespace zelqa::config
