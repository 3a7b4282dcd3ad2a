/*
 * Converts between bytes and text in groups, four bytes against five base-85 digits, most
 * significant first in both directions. Encoder and decoder share one alphabet: a digit's value is
 * its index there, and the decoding table is built from it at compile time. Both check the whole
 * length before the first group, so the loops never index past the input and no padding exists. An
 * error returns a message and no partial output.
 */
#include "base/sys/z85.hpp"

#include <array>

namespace zelqa::base {
namespace {

constexpr std::string_view ALPHABET =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> make_decoder() {
    std::array<int, 256> table{};
    // 0 is a valid digit, so -1 marks the bytes outside the alphabet.
    for (auto& v : table) v = -1;
    for (std::size_t i = 0; i < ALPHABET.size(); ++i)
        table[static_cast<unsigned char>(ALPHABET[i])] = static_cast<int>(i);
    return table;
}

constexpr auto DECODER = make_decoder();

} // namespace

std::expected<std::string, std::string> z85_encode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % 4 != 0)
        return std::unexpected("Z85 input length " + std::to_string(bytes.size()) +
                               " is not a multiple of 4");
    std::string out;
    out.reserve(bytes.size() / 4 * 5);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        std::uint32_t value = (std::uint32_t{bytes[i]} << 24) |
                              (std::uint32_t{bytes[i + 1]} << 16) |
                              (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
        char group[5];
        // The remainder is the lowest digit, so the group fills from the right: bytes 0, 0, 0, 86
        // give "00011".
        for (int j = 4; j >= 0; --j) {
            group[j] = ALPHABET[value % 85];
            value /= 85;
        }
        out.append(group, 5);
    }
    return out;
}

std::expected<std::vector<std::uint8_t>, std::string> z85_decode(std::string_view text) {
    if (text.size() % 5 != 0)
        return std::unexpected("Z85 text length " + std::to_string(text.size()) +
                               " is not a multiple of 5");
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 5 * 4);
    for (std::size_t i = 0; i < text.size(); i += 5) {
        // Five digits reach 85^5 - 1 = 4437053124, more than 32 bits hold, hence the wider type
        // and the range check below.
        std::uint64_t value = 0;
        for (std::size_t j = 0; j < 5; ++j) {
            int digit = DECODER[static_cast<unsigned char>(text[i + j])];
            if (digit < 0)
                return std::unexpected("invalid Z85 character at offset " + std::to_string(i + j));
            value = value * 85 + static_cast<std::uint64_t>(digit);
        }
        if (value > 0xFFFFFFFFu)
            return std::unexpected("Z85 group at offset " + std::to_string(i) + " exceeds 32 bits");
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    return out;
}

} // namespace zelqa::base
