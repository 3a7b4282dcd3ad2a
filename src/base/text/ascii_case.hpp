#pragma once
// ASCII case folding, header-only so that the build tools share it with the program. Only A to Z
// change: the rules that use it are defined on ASCII, whatever the locale.
#include <algorithm>
#include <string>
#include <string_view>

namespace zelqa::base {

[[nodiscard]] constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

[[nodiscard]] inline std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

[[nodiscard]] constexpr bool ascii_equal_ci(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

// Whether `text` starts with `prefix`, ASCII letters compared without regard to case.
[[nodiscard]] constexpr bool ascii_starts_with_ci(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && ascii_equal_ci(text.substr(0, prefix.size()), prefix);
}

// Whether `text` ends in `suffix`, ASCII letters compared without regard to case.
[[nodiscard]] constexpr bool ascii_ends_with_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ascii_equal_ci(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace zelqa::base
