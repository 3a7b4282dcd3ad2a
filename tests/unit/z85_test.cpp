/*
 * Checks z85_encode and z85_decode against fixed pairs in both directions, then with input each
 * must refuse by returning no value.
 */
#include "base/sys/z85.hpp"

#include <gtest/gtest.h>

namespace zelqa::base {
namespace {

TEST(Z85, EncodesAndDecodesTheReferenceVector) {
    const std::vector<std::uint8_t> bytes{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
    auto text = z85_encode(bytes);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "HelloWorld");
    auto back = z85_decode("HelloWorld");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, bytes);
}

TEST(Z85, EdgeValuesRoundTrip) {
    struct Case {
        std::vector<std::uint8_t> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{}, ""},
        {{0, 0, 0, 0}, "00000"},
        {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
        {{0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF}, "00001%nSc0"},
    };
    for (const auto& c : cases) {
        // The fallbacks "?" and {9} match no row, so a refusal fails even the empty row, where an
        // empty fallback would hide it.
        EXPECT_EQ(z85_encode(c.bytes).value_or("?"), c.text);
        EXPECT_EQ(z85_decode(c.text).value_or(std::vector<std::uint8_t>{9}), c.bytes) << c.text;
    }
    std::vector<std::uint8_t> all;
    // An 8-bit counter would wrap from 255 to 0 and never end the loop.
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
    EXPECT_EQ(z85_decode(z85_encode(all).value()).value(), all);
}

TEST(Z85, RefusesBadLengthsCharactersAndOverflow) {
    const std::vector<std::uint8_t> three{1, 2, 3};
    EXPECT_FALSE(z85_encode(three).has_value());
    // Valid text comes in fives; "%nSc1" is one above 0xFFFFFFFF, and "#####" is 85^5 - 1 =
    // 4437053124, also beyond 32 bits.
    for (const char* text : {"Hell", "HelloW", "Hell\"", "Hell o", "%nSc1", "#####"}) {
        EXPECT_FALSE(z85_decode(text).has_value()) << text;
    }
}

} // namespace
} // namespace zelqa::base
