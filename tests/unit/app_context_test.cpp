/*
 * Checks the values the program is built with: its configuration, its icons, the names derived
 * from its identifier and the random invoke key. The context is generated from the compiled-in
 * assets and compared with literals, so a deliberate change to one of those constants has to be
 * made here too. The icon unpacker runs on bytes written by hand, which spell out its format. The
 * tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/sys/invoke_key.hpp"
#include "config/app_context.hpp"
#include "shell/single_instance.hpp"

namespace zelqa::config {
namespace {

TEST(AppContext, ConfigurationValues) {
    auto ctx = generate_app_context(AssetStore::compiled_in());
    EXPECT_EQ(ctx.config.app_name, "Zelqa");
    EXPECT_EQ(ctx.config.app_version, "1.0.2");
    EXPECT_EQ(ctx.config.app_identifier, "ai.zelqa.app");
    EXPECT_EQ(ctx.config.app_identifier.size(), 12u);
    EXPECT_EQ(ctx.config.content_security_policy, CONTENT_SECURITY_POLICY);
    EXPECT_EQ(ctx.config.bundle_icons.size(), 6u);
    EXPECT_TRUE(ctx.config.declared_windows.empty());
    EXPECT_FALSE(ctx.config.declared_tray_icon.has_value());
    EXPECT_FALSE(ctx.config.use_identifier_as_gtk_id);

    const auto& deep = ctx.config.component_settings.at("deep-link");
    EXPECT_EQ(deep, nlohmann::json::parse(R"({"desktop":{"schemes":["zelqa"]}})"));
    const auto& updater = ctx.config.component_settings.at("updater");
    ASSERT_EQ(updater.at("endpoints").size(), 1u);
    EXPECT_EQ(updater.at("pubkey").get<std::string>().size(), 152u);
    EXPECT_EQ(updater.at("requireSignedVersion"), true);
    // Holds the settings to the three keys read above, so an added key fails here until it gets a
    // check of its own.
    EXPECT_EQ(updater.size(), 3u);

    EXPECT_EQ(ctx.package.name, "Zelqa");
    EXPECT_EQ(ctx.package.program_name, "zelqa-ai");
    EXPECT_EQ(ctx.package.authors, "Zelqa AI (Quendrix Software)");
    // The mark at the sizes desktops ask for, each with its own pixels.
    std::vector<std::uint32_t> sizes;
    for (const auto& icon : ctx.default_window_icon) {
        EXPECT_EQ(icon.width, icon.height);
        EXPECT_EQ(icon.rgba.size(), std::size_t{icon.width} * icon.height * 4);
        sizes.push_back(icon.width);
    }
    EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 128, 256}));
    EXPECT_EQ(ctx.access_policy.grants.size(), 92u);
}

// Each icon is a width and a height of four big-endian bytes, then width x height x 4 bytes of
// pixels: 8 + 8 bytes for the first, 8 + 4 for the second. One bad icon loses the whole list.
TEST(AppContext, PackedWindowIconsUnpackOnlyWhole) {
    // 2 x 1 then 1 x 1, then damaged copies of those bytes.
    const std::vector<std::uint8_t> two = {0, 0, 0, 2, 0, 0, 0, 1, 1, 2, 3, 4, 5, 6,
                                           7, 8, 0, 0, 0, 1, 0, 0, 0, 1, 9, 9, 9, 9};
    auto icons = unpack_window_icons(two);
    ASSERT_TRUE(icons.has_value());
    ASSERT_EQ(icons->size(), 2u);
    EXPECT_EQ((*icons)[0].width, 2u);
    EXPECT_EQ((*icons)[0].height, 1u);
    EXPECT_EQ((std::vector<std::uint8_t>((*icons)[0].rgba.begin(), (*icons)[0].rgba.end())),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ((*icons)[1].rgba.size(), 4u);
    // Empty input is a valid pack of no icons, so the optional holds an empty list.
    EXPECT_EQ(unpack_window_icons({})->size(), 0u);

    auto zero_width = two;
    zero_width[3] = 0;
    auto huge = two;
    // The width becomes 0x80000002. Times 4 in 32 bits that wraps to 8, just the pixel bytes
    // present, so the size must be worked out in a wider type or checked first.
    huge[0] = 0x80;
    for (const auto& damaged :
         {std::vector<std::uint8_t>(two.begin(), two.end() - 1),
          std::vector<std::uint8_t>(two.begin(), two.begin() + 20), zero_width, huge}) {
        EXPECT_FALSE(unpack_window_icons(damaged).has_value()) << damaged.size();
    }
}

TEST(AppContext, SingleInstanceNamesFollowTheIdentifier) {
    auto name = shell::SingleInstance::bus_name("ai.zelqa.app");
    EXPECT_EQ(name, "ai.zelqa.app.SingleInstance");
    EXPECT_EQ(shell::SingleInstance::object_path(name), "/ai/zelqa/app/SingleInstance");
    // D-Bus allows only letters, digits and underscores between the slashes of an object path, so
    // the hyphen has to change as well as the dots.
    EXPECT_EQ(shell::SingleInstance::object_path("my-app.x"), "/my_app/x");
}

TEST(InvokeKey, TwentyZ85CharactersAndFreshEachDraw) {
    constexpr std::string_view alphabet =
        "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        auto key = base::draw_invoke_key();
        ASSERT_EQ(key.size(), 20u);
        for (char c : key) EXPECT_NE(alphabet.find(c), std::string_view::npos) << key;
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 16u);
}

} // namespace
} // namespace zelqa::config
