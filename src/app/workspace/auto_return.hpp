#pragma once
// Returns of the main window to the workspace that nobody asked for (after an ended web process, a
// failed load, or the offline page's own checks) go through here, within the budget of ShellState;
// a user's try starts the count afresh.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_services.hpp"
#include "base/url/url.hpp"

namespace zelqa::app {

// Shown when the budget is spent before any reason was noted.
inline constexpr std::string_view DEFAULT_STOP_REASON = "The workspace did not stay open";

// Within the budget, counts the return and navigates the main window to `origin`; past it, stops
// (below). Either navigation only while nothing has navigated the window since the count `since`
// that the asking check took when it started.
void return_automatically(const AppServices& services, const base::Url& origin,
                          std::optional<std::uint64_t> since = std::nullopt);
// Whether a return now would still be within the budget (nothing is counted).
[[nodiscard]] bool automatic_return_allowed(const AppServices& services);
// Remembers why the window left the workspace on its own.
void note_automatic_reason(const AppServices& services, std::string reason);
// One line on standard error, then the offline page with the last reason and its automatic checks
// paused: the window waits for the user. With `since`, as navigate_main_window says.
void stop_automatic_returns(const AppServices& services,
                            std::optional<std::uint64_t> since = std::nullopt);
// A user's try (Connect now, Reload Workspace, a link, a saved server): the count starts afresh.
void reset_automatic_returns(const AppServices& services);

// A workspace page failed to load: the offline page with `reason`, which counts down to its first
// check, or starts paused once the budget is spent.
void show_failed_load(const AppServices& services, std::string reason);

} // namespace zelqa::app
