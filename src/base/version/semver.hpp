#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace zelqa::base {

// A semantic version (MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]).
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;
    std::vector<std::string> build;

    // Total order: precedence first, then build metadata as a last tie-break (a version with build
    // metadata ranks above the same version without; two build texts compare like pre-release
    // identifiers).
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

    std::string to_string() const;
};

// Strict parse of the version grammar: no prefix, no surrounding white space, no leading zeros in
// numeric parts.
[[nodiscard]] std::expected<Version, std::string> parse_version(std::string_view text);

// Parse of a version as release tags write it: trims Unicode white space at both ends and drops
// every leading lower-case 'v' before the strict parse.
[[nodiscard]] std::expected<Version, std::string> parse_version_tag(std::string_view text);

// Precedence as the versioning rules define it: build metadata is ignored.
[[nodiscard]] std::strong_ordering compare_precedence(const Version& a, const Version& b);

} // namespace zelqa::base
