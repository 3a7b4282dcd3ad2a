#pragma once
// UTF-8 text helpers shared by the origin rules, the version parser, the environment test and downloads.
#include <string_view>

namespace zelqa::base {
// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
[[nodiscard]] bool is_valid_utf8(std::string_view text);
// Drops characters with the Unicode White_Space property from both ends; stops at malformed bytes.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);
} // namespace zelqa::base
