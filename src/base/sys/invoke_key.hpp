#pragma once
#include <string>

namespace zelqa::base {
// 16 bytes from the operating system's random source, Z85-encoded to 20 characters. Fatal without
// randomness.
[[nodiscard]] std::string draw_invoke_key();
} // namespace zelqa::base
