#pragma once
// Where the updater asks for releases and the key it trusts. Build settings: the shipped program
// links the product values, the update test program a loopback server and a key made for its build
// tree.
#include <string_view>

namespace zelqa::config {

[[nodiscard]] std::string_view update_endpoint();
// Base64 of the minisign public key file.
[[nodiscard]] std::string_view update_public_key();

} // namespace zelqa::config
