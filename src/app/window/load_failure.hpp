#pragma once
// Which failed loads of the main window the desktop shell takes over from the engine's error page.
#include <optional>
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "shell/window.hpp"

namespace zelqa::app {

inline constexpr std::string_view FAILED_LOAD_REASON = "The workspace page did not load: ";

// The offline page's reason for a workspace page whose load failed on the way: FAILED_LOAD_REASON
// followed by the engine's words. For a load the program started that the workspace redirected to
// an address the window refuses: "The workspace sent the window to <address>, outside <origin>",
// unless the address is a sign-in one (a hand-over, not a fault). Nothing for a cancelled or
// interrupted load (a newer navigation, a policy, a download), for a refused certificate, which
// keeps the engine's handling, and for any other address outside `origin` (the offline page,
// about:blank).
[[nodiscard]] std::optional<std::string> failed_load_reason(const shell::LoadFailure& failure,
                                                            const base::Url& origin);

} // namespace zelqa::app
