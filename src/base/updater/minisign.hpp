#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace zelqa::base {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm {
    legacy,    // "Ed": Ed25519 over the data itself
    prehashed, // "ED": Ed25519 over the BLAKE2b-512 hash of the data
};

struct MinisignSignature {
    MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
    MinisignKeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment; // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the Base64 text of a whole public key file, the file's text itself, or its bare key line.
[[nodiscard]] std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(
    std::string_view text);

// Parses the four lines of a signature file (untrusted comment, signature, trusted comment, global
// signature), given as the file's text or as Base64 of it.
[[nodiscard]] std::expected<MinisignSignature, std::string> parse_minisign_signature(
    std::string_view text);

// Checks the key id, the global signature over the signature and the trusted comment, then the
// data.
[[nodiscard]] std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key,
                                                               const MinisignSignature& signature,
                                                               std::span<const std::uint8_t> data);

// The same for a file; the pre-hashed form streams it instead of loading it whole.
[[nodiscard]] std::expected<void, std::string> minisign_verify_file(
    const MinisignPublicKey& key, const MinisignSignature& signature,
    const std::filesystem::path& path);

// The signed-version rule: the trusted comment must hold a white-space separated token
// "version:<V>" with V equal to the announced version text, and no such token naming anything else.
[[nodiscard]] std::expected<void, std::string> check_signed_version(
    std::string_view trusted_comment, std::string_view announced_version);

// The key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
[[nodiscard]] std::string minisign_key_id_text(const MinisignKeyId& id);

} // namespace zelqa::base
