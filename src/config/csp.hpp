#pragma once
// Response headers of the files served from the asset store: the page's content-security policy
// and each file's content type.
#include "config/asset_store.hpp"

#include <string>
#include <string_view>

namespace zelqa::config {

// The policy sent with the HTML file `page`: the configured `policy` (the build configuration's
// content_security_policy) with the store's hashes for that page added to script-src (style entries
// to style-src).
[[nodiscard]] std::string content_security_policy_for(std::string_view policy,
                                                      const AssetStore& store,
                                                      std::string_view page);

// The Content-Type header value for a stored file, from its name; unknown names get
// "application/octet-stream".
[[nodiscard]] std::string_view content_type_for(std::string_view path);

} // namespace zelqa::config
