/*
 * Checks the tray's texts and its embedded icon: the label and tooltip strings, the size and alpha
 * of the decoded picture, and the refusal of damaged PNG data. The bad inputs are derived from the
 * real icon where possible, so each differs from a good file in one way.
 */
#include "app/tray/tray.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "config/embedded_icons.hpp"

namespace zelqa::app {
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
    // Four bytes per pixel, alpha last: row 32, column 32 is pixel 2080, so its alpha is byte
    // 8323.
    EXPECT_EQ(image->rgba[(32 * 64 + 32) * 4 + 3], 255);
}

TEST(Tray, ImageThatDoesNotDecodeGivesNothing) {
    const std::span<const std::uint8_t> png(config::TRAY_ICON_PNG, config::TRAY_ICON_PNG_SIZE);
    EXPECT_FALSE(shell::decode_png(png.first(png.size() / 2)).has_value());
    EXPECT_FALSE(shell::decode_png({}).has_value());
    std::vector<std::uint8_t> flipped(png.begin(), png.end());
    // One changed bit in the middle leaves the length and the signature intact, so the decoder has
    // to notice damaged content.
    flipped[flipped.size() / 2] ^= 0x40;
    EXPECT_FALSE(shell::decode_png(flipped).has_value());
    std::vector<std::uint8_t> trailing(png.begin(), png.end());
    // A complete picture followed by a single extra byte is refused too.
    trailing.push_back(0);
    EXPECT_FALSE(shell::decode_png(trailing).has_value());
    const std::uint8_t garbage[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3, 4, 5};
    EXPECT_FALSE(shell::decode_png(garbage).has_value());
}

} // namespace
} // namespace zelqa::app
