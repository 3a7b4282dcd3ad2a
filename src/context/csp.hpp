#pragma once
// Response headers of the files served from the asset store: the page's content-security policy
// and each file's content type.
#include "context/asset_store.hpp"

#include <string>
#include <string_view>

namespace zelqa::context {

// Scripts, styles, fonts and connections from the page's own origin only; images also as data: URLs.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self'; style-src 'self'; font-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; form-action 'self'";
static_assert(CONTENT_SECURITY_POLICY.size() == 194);

// The policy sent with the HTML file `page`: the store's hashes for that page added to script-src
// (style entries to style-src).
[[nodiscard]] std::string content_security_policy_for(const AssetStore& store, std::string_view page);

// The Content-Type header value for a stored file, from its name; unknown names get
// "application/octet-stream".
[[nodiscard]] std::string_view content_type_for(std::string_view path);

} // namespace zelqa::context
