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

// When the page's first automatic check runs. After a failed load the server still answers a check,
// so checking at once would send the window straight back to the failing page: the page counts
// down first. Paused: the window has returned on its own too often and waits for the user.
enum class FirstCheck { AtOnce, AfterCountdown, Paused };

// LOCAL_SHELL_URL with "settings=1" (settings mode), then "reason=…", then "wait=1"
// (AfterCountdown) or "paused=1" (Paused), form-urlencoded; without any pair the address has no
// query at all.
[[nodiscard]] base::Url offline_shell_url(OfflinePageMode mode,
                                          const std::optional<std::string>& reason,
                                          FirstCheck first_check = FirstCheck::AtOnce);

} // namespace zelqa::app
