/*
 * Collects 16 random bytes and encodes them; a failure of either step ends the process, so a
 * caller never receives an empty or partial key.
 */
#include "base/sys/invoke_key.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "base/sys/fatal.hpp"
#include "base/sys/z85.hpp"

namespace zelqa::base {

std::string draw_invoke_key() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            fatal("failed to draw the invoke key: no randomness available");
        }
        // getrandom may deliver fewer bytes than asked, so the next call continues after those
        // already filled.
        filled += static_cast<std::size_t>(n);
    }
    auto key = z85_encode(bytes);
    if (!key) fatal("failed to encode the invoke key: " + key.error());
    return *key;
}

} // namespace zelqa::base
