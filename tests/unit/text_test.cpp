#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <utility>

#include "base/text/ascii_case.hpp"
#include "base/text/ascii_text.hpp"
#include "base/text/unicode_text.hpp"

namespace zelqa::base {
namespace {

TEST(AsciiCaseTest, FoldsOnlyAsciiLetters) {
    // The neighbours of A and Z, and bytes of UTF-8 text, stay as they are whatever the locale.
    EXPECT_EQ(ascii_lowercase("@AZ[`az{"), "@az[`az{");
    EXPECT_EQ(ascii_lowercase("\xC3\x84Ä\xC9"), "\xC3\x84Ä\xC9");
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    for (const auto& [a, b, equal] : {
             Case{"LocalHost", "localhost", true},
             Case{"@", "`", false}, // 0x40 and 0x60 differ by the case bit but are not letters
             Case{"[", "{", false},
             Case{"\xC3\x84", "\xC3\xA4", false}, // Ä and ä: not ASCII
             Case{"abc", "abcd", false},
         }) {
        EXPECT_EQ(ascii_equal_ci(a, b), equal) << a << " / " << b;
    }
    EXPECT_TRUE(ascii_starts_with_ci("HTTPS://x", "https://"));
    EXPECT_FALSE(ascii_starts_with_ci("http", "https://"));
}

TEST(AsciiTextTest, HexDigitsAndWhiteSpaceAreAsciiOnly) {
    // The bytes on either side of each digit range, and the case bit set on "0" to "9".
    for (const char c : std::string_view("/:@G`gpy\xB0\xC1")) {
        EXPECT_EQ(ascii_hex_value(c), -1) << static_cast<int>(static_cast<unsigned char>(c));
    }
    constexpr std::pair<char, int> DIGITS[] = {{'0', 0},  {'9', 9},  {'a', 10},
                                               {'f', 15}, {'A', 10}, {'F', 15}};
    for (const auto& [c, value] : DIGITS) EXPECT_EQ(ascii_hex_value(c), value) << c;
    EXPECT_EQ(trim_ascii_white_space(" \t\r\na b\n\r\t "), "a b");
    EXPECT_EQ(trim_ascii_white_space(" \t\r\n"), "");
    // Vertical tab, form feed and non-breaking space are not white space here.
    EXPECT_EQ(trim_ascii_white_space("\v\fx\xC2\xA0"), "\v\fx\xC2\xA0");
}

TEST(UnicodeTextTest, DecodesOneScalarOrRefusesTheSequence) {
    struct Case {
        std::string_view text;
        std::size_t pos;
        std::optional<char32_t> value;
        std::size_t length;
    };
    for (const auto& [text, pos, value, length] : {
             Case{"a", 0, U'a', 1}, Case{"x\xC3\xA9", 1, U'\u00E9', 2},
             Case{"\xE2\x82\xAC", 0, U'\u20AC', 3}, Case{"\xF4\x8F\xBF\xBF", 0, U'\U0010FFFF', 4},
             Case{"\xC0\x80", 0, std::nullopt, 0},         // overlong
             Case{"\xED\xA0\x80", 0, std::nullopt, 0},     // surrogate
             Case{"\xF4\x90\x80\x80", 0, std::nullopt, 0}, // above the last scalar
             Case{"\xE2\x82", 0, std::nullopt, 0},         // cut short
             Case{"\x80", 0, std::nullopt, 0},             // continuation byte first
             Case{"a", 1, std::nullopt, 0},                // at the end
         }) {
        const auto decoded = decode_utf8_at(text, pos);
        ASSERT_EQ(decoded.has_value(), value.has_value())
            << testing::PrintToString(text) << " @" << pos;
        if (decoded) {
            EXPECT_EQ(decoded->value, *value) << testing::PrintToString(text);
            EXPECT_EQ(decoded->length, length) << testing::PrintToString(text);
        }
    }
}

} // namespace
} // namespace zelqa::base
