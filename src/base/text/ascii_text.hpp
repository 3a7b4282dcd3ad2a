#pragma once
// Hex digits and white space as ASCII defines them, header-only like the case folding beside it:
// protocols and file formats define these on ASCII, whatever the locale.
#include <string_view>

namespace zelqa::base {

// The value of a hex digit of either case, or -1 for any other byte.
[[nodiscard]] constexpr int ascii_hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `text` without the spaces, tabs, carriage returns and line feeds at either end.
[[nodiscard]] constexpr std::string_view trim_ascii_white_space(std::string_view text) {
    constexpr std::string_view WHITE_SPACE = " \t\r\n";
    const auto first = text.find_first_not_of(WHITE_SPACE);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(WHITE_SPACE) - first + 1);
}

} // namespace zelqa::base
