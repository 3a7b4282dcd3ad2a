/*
 * Turns minisign public keys and signatures from text into fixed-size arrays and checks data or
 * files against them with libsodium. Parsing goes through line splitting and strict Base64
 * decoding, and errors come back as text for the user. Both verifiers run the same envelope check
 * (key id, then global signature) before they look at the data, and differ only in how the bytes
 * reach them. The signed-version rule works on the trusted comment alone, so its answer means
 * something only after a verification of the same signature has succeeded.
 */
#include "base/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "base/sys/file_io.hpp"
#include "base/sys/os_error.hpp"
#include "base/text/ascii_text.hpp"

namespace zelqa::base {
namespace {

// The trailing space belongs to both prefixes: a line without it is refused, and it never becomes
// part of the stored comment.
constexpr std::string_view UNTRUSTED_PREFIX = "untrusted comment: ";
constexpr std::string_view TRUSTED_PREFIX = "trusted comment: ";
// Two algorithm letters, the key id, then the key: 42 bytes, or 56 Base64 characters.
constexpr std::size_t KEY_LINE_BYTES = 2 + 8 + 32;
// The same layout with a 64-byte signature: 74 bytes, or 100 Base64 characters with padding.
constexpr std::size_t SIGNATURE_LINE_BYTES = 2 + 8 + 64;

// sodium_init returns 1 when the library is already initialised, so only a negative result is a
// failure and every entry point may call this again.
std::expected<void, std::string> ensure_sodium() {
    if (sodium_init() < 0) return std::unexpected("The signature library could not be initialised");
    return {};
}

// Strict Base64 (standard alphabet, padding required) of exactly `expected` bytes, or of any length
// when 0.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text,
                                                       std::size_t expected = 0) {
    if (text.empty()) return std::nullopt;
    // Four Base64 characters give at most three bytes, so a buffer as long as the text is large
    // enough; it is cut to the real length below.
    std::vector<std::uint8_t> out(text.size());
    std::size_t length = 0;
    // With no characters to ignore and no end pointer, a space, a line break or trailing text
    // makes the decoding fail instead of giving a partial result. Callers trim first where they
    // want to allow white space.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length,
                          nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    if (expected != 0 && length != expected) return std::nullopt;
    out.resize(length);
    return out;
}

// Lines split at "\n", each without a trailing "\r".
std::vector<std::string_view> split_lines(std::string_view text) {
    // The lines are views into `text`, so its buffer must outlive them. A final "\n" adds no empty
    // line: "a\r\nb\n" gives "a" and "b", and an empty text gives no lines.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<MinisignPublicKey> parse_key_line(std::string_view line) {
    // The exact length is enforced here, which is what makes the fixed offsets below valid:
    // letters at 0, key id at 2, key at 10.
    auto bytes = decode_base64(trim_ascii_white_space(line), KEY_LINE_BYTES);
    if (!bytes || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::nullopt;
    MinisignPublicKey key;
    std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

std::expected<MinisignPublicKey, std::string> parse_key_file(std::string_view text) {
    auto lines = split_lines(text);
    if (lines.size() < 2 || !lines[0].starts_with(UNTRUSTED_PREFIX))
        return std::unexpected(
            "Invalid public key: the file does not start with an untrusted comment");
    // Blank lines after the key are tolerated; anything else is refused, so a second key cannot go
    // unnoticed.
    for (std::size_t i = 2; i < lines.size(); ++i)
        if (!trim_ascii_white_space(lines[i]).empty())
            return std::unexpected("Invalid public key: unexpected text after the key");
    auto key = parse_key_line(lines[1]);
    if (!key)
        return std::unexpected("Invalid public key: the key line is not an Ed25519 minisign key");
    return *key;
}

// Ed25519 verification of a detached signature over `message`.
bool ed25519_holds(const std::array<std::uint8_t, 64>& signature,
                   std::span<const std::uint8_t> message, const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       key.key.data()) == 0;
}

// The checks that do not need the data: key id, then the global signature.
std::expected<void, std::string> verify_envelope(const MinisignPublicKey& key,
                                                 const MinisignSignature& sig) {
    if (auto ok = ensure_sodium(); !ok) return ok;
    // Comparing the ids first gives a message that names both keys instead of a bare mismatch. The
    // id proves nothing by itself; the signatures do.
    if (sig.key_id != key.key_id)
        return std::unexpected("Signature was made with key " + minisign_key_id_text(sig.key_id) +
                               ", not with the update key " + minisign_key_id_text(key.key_id));
    // The global signature covers the 64 signature bytes followed by the comment text without its
    // prefix, so a 20-byte comment makes an 84-byte message. A changed comment, or one moved from
    // another signature, fails here.
    std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
    global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
    if (!ed25519_holds(sig.global_signature, global, key))
        return std::unexpected("Signature's trusted comment is not authentic");
    return {};
}

std::expected<void, std::string> data_result(bool holds) {
    if (!holds) return std::unexpected("Signature does not match the downloaded file");
    return {};
}

// Hands the file to `consume` in chunks, as bytes.
std::expected<void, std::string> read_file_bytes(
    const std::filesystem::path& path,
    const std::function<void(std::span<const std::uint8_t>)>& consume) {
    // When reading fails, both callers return the error and drop what they have gathered, so a
    // partly read file is never judged.
    auto read = read_file_chunks(path, [&](std::string_view chunk) {
        consume(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    });
    if (!read)
        return std::unexpected("Could not read " + path.string() + ": " +
                               os_error_text(read.error()));
    return {};
}

} // namespace

std::string minisign_key_id_text(const MinisignKeyId& id) {
    std::string out;
    char digits[3];
    // The id is stored with its lowest byte first, so it is printed from the back: bytes 01 02 03
    // 04 05 06 07 08 give 0807060504030201.
    for (auto it = id.rbegin(); it != id.rend(); ++it) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(*it));
        out += digits;
    }
    return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    if (auto ok = ensure_sodium(); !ok) return std::unexpected(ok.error());
    auto trimmed = trim_ascii_white_space(text);
    if (trimmed.starts_with(UNTRUSTED_PREFIX)) return parse_key_file(trimmed);
    // Tried before the whole-file form because a bare key line is itself valid Base64: decoded as
    // a file it would fail for want of a comment line.
    if (auto key = parse_key_line(trimmed)) return *key;
    auto file = decode_base64(trimmed);
    if (!file)
        return std::unexpected("Invalid public key: neither a key line nor Base64 of a key file");
    return parse_key_file(
        std::string_view(reinterpret_cast<const char*>(file->data()), file->size()));
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    if (auto ok = ensure_sodium(); !ok) return std::unexpected(ok.error());
    // Documents that embed a signature file in one line carry it as Base64.
    std::optional<std::vector<std::uint8_t>> decoded;
    // `decoded` is declared outside this statement because `text`, and later the lines, point into
    // it. Text that is neither form stays as it was and fails the prefix check below. Plain text
    // goes on untrimmed.
    if (auto trimmed = trim_ascii_white_space(text);
        !trimmed.starts_with(UNTRUSTED_PREFIX) && (decoded = decode_base64(trimmed)))
        text = std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size());
    auto lines = split_lines(text);
    if (lines.empty() || !lines[0].starts_with(UNTRUSTED_PREFIX))
        return std::unexpected("Invalid signature: it does not start with an untrusted comment");
    if (lines.size() < 2)
        return std::unexpected("Invalid signature: the signature line is missing");
    // Unlike the key line, this one is not trimmed, so spaces around it are an error.
    auto sig_bytes = decode_base64(lines[1], SIGNATURE_LINE_BYTES);
    if (!sig_bytes) return std::unexpected("Invalid signature: the signature line is not valid");
    MinisignSignature sig;
    // Only the case of the second letter tells the two forms apart, and it decides later whether
    // the data or its hash is verified.
    if ((*sig_bytes)[0] == 'E' && (*sig_bytes)[1] == 'd')
        sig.algorithm = MinisignAlgorithm::legacy;
    else if ((*sig_bytes)[0] == 'E' && (*sig_bytes)[1] == 'D')
        sig.algorithm = MinisignAlgorithm::prehashed;
    else
        return std::unexpected("Invalid signature: unsupported signature algorithm");
    std::copy_n(sig_bytes->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(sig_bytes->begin() + 10, 64, sig.signature.begin());
    if (lines.size() < 3 || !lines[2].starts_with(TRUSTED_PREFIX))
        return std::unexpected("Invalid signature: the trusted comment is missing");
    // Kept byte for byte, trailing spaces included, because the global signature covers exactly
    // this text.
    sig.trusted_comment = std::string(lines[2].substr(TRUSTED_PREFIX.size()));
    // A missing fourth line and one that is not Base64 of 64 bytes both end as nullopt and share
    // one message.
    auto global = lines.size() < 4 ? std::nullopt : decode_base64(lines[3], 64);
    if (!global)
        return std::unexpected("Invalid signature: the global signature is missing or not valid");
    std::copy_n(global->begin(), 64, sig.global_signature.begin());
    for (std::size_t i = 4; i < lines.size(); ++i)
        if (!trim_ascii_white_space(lines[i]).empty())
            return std::unexpected("Invalid signature: unexpected text after the global signature");
    return sig;
}

std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
    if (auto ok = verify_envelope(key, signature); !ok) return ok;
    if (signature.algorithm == MinisignAlgorithm::legacy)
        return data_result(ed25519_holds(signature.signature, data, key));
    // The prehashed form signs the unkeyed 64-byte BLAKE2b hash, hence the largest output size and
    // the null key.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    return data_result(ed25519_holds(signature.signature, hash, key));
}

std::expected<void, std::string> minisign_verify_file(const MinisignPublicKey& key,
                                                      const MinisignSignature& signature,
                                                      const std::filesystem::path& path) {
    // Checked before the file is opened, so a signature by another key costs no reading.
    if (auto ok = verify_envelope(key, signature); !ok) return ok;
    if (signature.algorithm == MinisignAlgorithm::legacy) {
        // Ed25519 over the raw data cannot be streamed: the legacy form needs the whole file.
        std::vector<std::uint8_t> data;
        auto read = read_file_bytes(path, [&](std::span<const std::uint8_t> chunk) {
            data.insert(data.end(), chunk.begin(), chunk.end());
        });
        if (!read) return read;
        return data_result(ed25519_holds(signature.signature, data, key));
    }
    crypto_generichash_state state;
    // The length given here must equal the one given to crypto_generichash_final: BLAKE2b mixes
    // the output length into the hash, so another length gives a different hash, not a shortened
    // one.
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    auto read = read_file_bytes(path, [&](std::span<const std::uint8_t> chunk) {
        crypto_generichash_update(&state, chunk.data(), chunk.size());
    });
    if (!read) return read;
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return data_result(ed25519_holds(signature.signature, hash, key));
}

// Compares text, not version numbers: with "1.2.0" announced, the comment "timestamp:1
// version:1.2.0" passes, while "version:v1.2.0" or "version:1.2" fails.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment,
                                                      std::string_view announced_version) {
    constexpr std::string_view TOKEN = "version:";
    // An empty announced version would equal the value of a bare "version:" token, so it is
    // refused first.
    if (announced_version.empty())
        return std::unexpected("The release does not announce a version");
    bool named = false;
    std::size_t pos = 0;
    while (pos < trusted_comment.size()) {
        auto start = trusted_comment.find_first_not_of(" \t", pos);
        if (start == std::string_view::npos) break;
        auto end = trusted_comment.find_first_of(" \t", start);
        auto token = trusted_comment.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Left on the separator, which the next round skips; at the end of the comment it stops
        // the loop.
        pos = end == std::string_view::npos ? trusted_comment.size() : end;
        if (!token.starts_with(TOKEN)) continue;
        auto value = token.substr(TOKEN.size());
        // The loop goes on after a match, so every version token has to agree: "version:1.2.0
        // version:1.1.0" fails at the second one.
        if (value != announced_version)
            return std::unexpected("Signature is for version " + std::string(value) + ", not " +
                                   std::string(announced_version));
        named = true;
    }
    if (!named) return std::unexpected("Signature does not name the version it was made for");
    return {};
}

} // namespace zelqa::base
