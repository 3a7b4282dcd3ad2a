/*
 * Hands the updater two values fixed at compile time; the build stops here when either macro is
 * undefined.
 */
#include "config/update_settings.hpp"

#ifndef ZELQA_UPDATE_ENDPOINT
#error "ZELQA_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef ZELQA_UPDATE_PUBKEY
#error "ZELQA_UPDATE_PUBKEY must be set by the build"
#endif

namespace zelqa::config {

std::string_view update_endpoint() { return ZELQA_UPDATE_ENDPOINT; }

std::string_view update_public_key() { return ZELQA_UPDATE_PUBKEY; }

} // namespace zelqa::config
