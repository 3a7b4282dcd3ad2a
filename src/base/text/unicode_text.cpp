/*
 * Walks UTF-8 with ICU's macros, which move an index by one sequence and deliver a negative value
 * for an ill-formed one. Each function stops at such a value in its own way: decoding yields
 * nothing, validation fails, and trimming ends on that side.
 */
#include "base/text/unicode_text.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zelqa::base {

std::optional<DecodedScalar> decode_utf8_at(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    auto next = static_cast<std::int32_t>(pos);
    UChar32 c = 0;
    U8_NEXT(bytes, next, length, c);
    if (c < 0) return std::nullopt;
    // The index now stands past the scalar, so the difference is its length in bytes, 3 for
    // U+20AC.
    return DecodedScalar{static_cast<char32_t>(c), static_cast<std::size_t>(next) - pos};
}

bool is_valid_utf8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string_view trim_unicode_white_space(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // Ill-formed bytes count as content, so they are kept and end the trimming.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // The new start bounds the step back, so it cannot reach into the trimmed front. Text of
        // white space alone leaves start at length, which skips this loop and gives an empty view.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

} // namespace zelqa::base
