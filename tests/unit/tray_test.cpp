#include "tray.hpp"

#include <gtest/gtest.h>

#include "context/embedded_icons.hpp"

namespace zelqa {
namespace {

TEST(Tray, ToggleLabelFollowsTheSession) {
    EXPECT_EQ(toggle_item_label(false), "Toggle Window (Alt+Shift+Space)");
    EXPECT_EQ(toggle_item_label(true), "Toggle Window");
}

TEST(Tray, DescriptionCarriesIdAndTooltip) {
    auto options = with_tray_tooltip(new_tray_builder(TRAY_ID), TRAY_TOOLTIP);
    EXPECT_EQ(options.id, "zelqa-tray");
    EXPECT_EQ(options.tooltip, "Zelqa");
}

TEST(Tray, EmbeddedImageDecodesTo64By64Rgba) {
    auto image = tray_icon_image();
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width, 64u);
    EXPECT_EQ(image->height, 64u);
    ASSERT_EQ(image->rgba.size(), 64u * 64u * 4u);
    // Rounded corners are transparent, the middle is painted.
    EXPECT_EQ(image->rgba[3], 0);
    EXPECT_EQ(image->rgba[(32 * 64 + 32) * 4 + 3], 255);
}

TEST(Tray, ImageThatDoesNotDecodeGivesNothing) {
    const std::span<const std::uint8_t> png(context::TRAY_ICON_PNG, context::TRAY_ICON_PNG_SIZE);
    EXPECT_FALSE(platform::decode_png(png.first(png.size() / 2)).has_value());
    EXPECT_FALSE(platform::decode_png({}).has_value());
    const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5};
    EXPECT_FALSE(platform::decode_png(garbage).has_value());
}

} // namespace
} // namespace zelqa
