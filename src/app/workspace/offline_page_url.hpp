#pragma once
// The address of the offline page, with the query the page reads on load.
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace zelqa::app {

// The local shell origin with the page's path; the scheme is the one the asset store is served
// under.
inline constexpr std::string_view LOCAL_SHELL_URL = "zelqa-shell://localhost/index.html";

// How the offline page opens: settings mode keeps it on the settings form.
enum class OfflinePageMode { Normal, Settings };

// LOCAL_SHELL_URL with "settings=1" (settings mode) and then "reason=…", form-urlencoded; without
// either pair the address has no query at all.
[[nodiscard]] base::Url offline_shell_url(OfflinePageMode mode,
                                          const std::optional<std::string>& reason);

} // namespace zelqa::app
