// Feeds arbitrary text to the minisign key and signature parsers, and what parses onward to
// verification.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/updater/minisign.hpp"

using namespace zelqa::base;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    MinisignPublicKey key;
    if (auto parsed = parse_minisign_public_key(text)) {
        key = *parsed;
        (void)minisign_key_id_text(key.key_id);
    }
    if (auto signature = parse_minisign_signature(text)) {
        (void)check_signed_version(signature->trusted_comment, "1.0.3");
        // The key id check passes, so the global signature and the data check run on
        // attacker-chosen bytes.
        key.key_id = signature->key_id;
        (void)minisign_verify(key, *signature, {data, size});
    }
    return 0;
}
