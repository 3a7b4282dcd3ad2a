#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The URL Standard's hosts: the host parser with its IPv4, IPv6, domain and opaque-host
// branches, and the host serialiser. Hosts are kept in their serialised form.
namespace zelqa::base::url_host {

enum class HostParseMode : std::uint8_t { SPECIAL, OPAQUE };

using Ipv6Address = std::array<std::uint16_t, 8>;

// Host parsing: the serialised host, or nullopt on failure.
[[nodiscard]] std::optional<std::string> parse_host(std::string input, HostParseMode mode);

[[nodiscard]] std::optional<std::uint32_t> parse_ipv4(std::string_view input);
[[nodiscard]] std::optional<Ipv6Address> parse_ipv6(std::string_view input);
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string domain);
[[nodiscard]] std::optional<std::string> parse_opaque_host(std::string_view input);
[[nodiscard]] bool ends_in_a_number(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);

} // namespace zelqa::base::url_host
