#pragma once
// Which of a page's requests to open the system browser answer the user: a page script can ask as
// often as it likes, but only a click or key press lets one request through.
#include <chrono>
#include <optional>

namespace zelqa::app {

using UserActionClock = std::chrono::steady_clock;

// How long a click or key press stays an answer for a request the engine does not mark as its
// gesture: a sign-in button may wait for its server before it opens the address.
inline constexpr std::chrono::seconds USER_ACTION_WINDOW{5};
// Requests refused less than this apart count as one burst, reported once.
inline constexpr std::chrono::seconds REFUSED_BURST_GAP{10};

enum class PopupVerdict {
    Pass,
    Refuse,          // further in a burst already reported
    RefuseAndReport, // the first of a burst
};

// Kept by the new-window policy and used, as the policy is, on the GUI thread only.
class PopupGate {
public:
    // `last_user_action`: when the latest click or key press reached the window, if any did.
    // A request passes when that action has let none through yet and either the engine counts the
    // request as its gesture or the action is at most USER_ACTION_WINDOW old; passing uses it up.
    [[nodiscard]] PopupVerdict admit(bool user_gesture,
                                     std::optional<UserActionClock::time_point> last_user_action,
                                     UserActionClock::time_point now);

private:
    std::optional<UserActionClock::time_point> used_action_;
    std::optional<UserActionClock::time_point> last_refused_;
};

} // namespace zelqa::app
