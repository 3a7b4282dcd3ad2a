#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

// Percent-encoding as the URL Standard defines it, shared by the URL parser and the
// application/x-www-form-urlencoded serialiser.
namespace zelqa::base::percent_encode {

// Each set is a bit in one byte-indexed table; the sets nest, so a byte that belongs to a
// smaller set also belongs to every larger one built on it.
enum class EncodeSet : std::uint8_t {
    C0_CONTROL = 1U << 0,
    FRAGMENT = 1U << 1,
    QUERY = 1U << 2,
    SPECIAL_QUERY = 1U << 3,
    PATH = 1U << 4,
    USERINFO = 1U << 5,
    COMPONENT = 1U << 6,
    FORM_URLENCODED = 1U << 7,
};

namespace detail {

constexpr bool holds(std::string_view bytes, unsigned b) {
    return bytes.find(static_cast<char>(b)) != std::string_view::npos;
}
// C0 controls and everything above U+007E (every byte of a multi-byte UTF-8 sequence is
// 0x80 or more, so byte-wise tests give the code point's answer).
constexpr bool in_c0_control(unsigned b) { return b < 0x20 || b > 0x7E; }
constexpr bool in_fragment(unsigned b) { return in_c0_control(b) || holds(" \"<>`", b); }
constexpr bool in_query(unsigned b) { return in_c0_control(b) || holds(" \"#<>", b); }
constexpr bool in_special_query(unsigned b) { return in_query(b) || b == '\''; }
constexpr bool in_path(unsigned b) { return in_query(b) || holds("?^`{}", b); }
constexpr bool in_userinfo(unsigned b) { return in_path(b) || holds("/:;=@[\\]^|", b); }
constexpr bool in_component(unsigned b) { return in_userinfo(b) || holds("$%&+,", b); }
constexpr bool in_form_urlencoded(unsigned b) { return in_component(b) || holds("!'()~", b); }

constexpr std::array<std::uint8_t, 256> build_sets() {
    std::array<std::uint8_t, 256> table{};
    const auto bit = [](bool member, EncodeSet set) {
        return member ? static_cast<std::uint8_t>(set) : std::uint8_t{0};
    };
    for (unsigned b = 0; b < 256; ++b) {
        table[b] = static_cast<std::uint8_t>(
            bit(in_c0_control(b), EncodeSet::C0_CONTROL) |
            bit(in_fragment(b), EncodeSet::FRAGMENT) | bit(in_query(b), EncodeSet::QUERY) |
            bit(in_special_query(b), EncodeSet::SPECIAL_QUERY) | bit(in_path(b), EncodeSet::PATH) |
            bit(in_userinfo(b), EncodeSet::USERINFO) | bit(in_component(b), EncodeSet::COMPONENT) |
            bit(in_form_urlencoded(b), EncodeSet::FORM_URLENCODED));
    }
    return table;
}

inline constexpr std::array<std::uint8_t, 256> SETS = build_sets();

} // namespace detail

constexpr bool in_set(unsigned char byte, EncodeSet set) {
    return (detail::SETS[byte] & static_cast<std::uint8_t>(set)) != 0;
}

// Appends "%XX" (upper-case hex) for the byte.
void append_percent_encoded_byte(std::string& out, unsigned char byte);

// UTF-8 percent-encode: every byte of input that is in the set becomes "%XX". The input is
// taken as UTF-8 already; a byte of an invalid sequence is encoded on its own like any other
// non-ASCII byte.
void utf8_percent_encode(std::string& out, std::string_view input, EncodeSet set);

// Percent-decode: "%XX" with two hex digits becomes that byte; anything else is copied.
std::string percent_decode(std::string_view input);

} // namespace zelqa::base::percent_encode
