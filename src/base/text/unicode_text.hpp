#pragma once
// UTF-8 text helpers shared by the origin rules, the version parser, the environment test and
// downloads.
#include <cstddef>
#include <optional>
#include <string_view>

namespace zelqa::base {
struct DecodedScalar {
    char32_t value;
    std::size_t length; // in bytes
};
// The scalar value whose encoding starts at text[pos]; nothing for a malformed, overlong, surrogate
// or truncated sequence, or when pos is at the end.
[[nodiscard]] std::optional<DecodedScalar> decode_utf8_at(std::string_view text, std::size_t pos);
// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates).
[[nodiscard]] bool is_valid_utf8(std::string_view text);
// Drops characters with the Unicode White_Space property from both ends; stops at malformed bytes.
[[nodiscard]] std::string_view trim_unicode_white_space(std::string_view text);
} // namespace zelqa::base
