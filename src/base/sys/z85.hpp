#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zelqa::base {

// Z85 (ZeroMQ RFC 32): four bytes become five printable characters. The input length must be a
// multiple of 4.
[[nodiscard]] std::expected<std::string, std::string> z85_encode(
    std::span<const std::uint8_t> bytes);

// The inverse: the text length must be a multiple of 5 and every group must denote a 32-bit value.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> z85_decode(
    std::string_view text);

} // namespace zelqa::base
