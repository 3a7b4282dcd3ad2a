#pragma once
// The address of the offline page, with the query the page reads on load.
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"

namespace zelqa::app {

// The local shell origin with the page's path; the scheme is the one the asset store is served under.
inline constexpr std::string_view LOCAL_SHELL_URL = "zelqa-shell://localhost/index.html";

enum class ShellMode { Normal, Settings };

// LOCAL_SHELL_URL with "settings=1" (settings mode) and then "reason=…", form-urlencoded; without
// either pair the address has no query at all.
[[nodiscard]] base::Url offline_shell_url(ShellMode mode, const std::optional<std::string>& reason);

} // namespace zelqa::app
