#pragma once
// Which of a page's requests to open the system browser answer the user: a page script can ask as
// often as it likes, but only a click or key press lets one request through.
#include <chrono>
#include <cstdint>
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

// A navigation of the main window to a sign-in address, which would go to the system browser.
struct HandOver {
    bool user_gesture = false;
    std::optional<UserActionClock::time_point> last_user_action;
    // The number of the program's own load the main frame is in or on its first document; 0 when
    // the page has moved on.
    std::uint64_t program_load = 0;
    bool window_visible = true;
};

// Shared by the navigation and new-window policies (one action lets one request of either kind
// through) and used, as they are, on the GUI thread only.
class PopupGate {
public:
    // `last_user_action`: when the latest click or key press reached the window, if any did.
    // A request passes when that action has let none through yet and either the engine counts the
    // request as its gesture or the action is at most USER_ACTION_WINDOW old; passing uses it up.
    [[nodiscard]] PopupVerdict admit(bool user_gesture,
                                     std::optional<UserActionClock::time_point> last_user_action,
                                     UserActionClock::time_point now);
    // A sign-in hand-over passes as a pop-up does, or without an action once for each load the
    // program started, so that an expired session reaches sign-in; never while the window is
    // hidden. Any hand-over that passes uses up its load's free one.
    [[nodiscard]] PopupVerdict admit_hand_over(const HandOver& request,
                                               UserActionClock::time_point now);

private:
    [[nodiscard]] bool answers_action(bool user_gesture,
                                      std::optional<UserActionClock::time_point> last_user_action,
                                      UserActionClock::time_point now);
    [[nodiscard]] PopupVerdict refuse(UserActionClock::time_point now);

    std::optional<UserActionClock::time_point> used_action_;
    std::optional<UserActionClock::time_point> last_refused_;
    std::uint64_t hand_over_load_ = 0; // the latest program load that handed over
};

} // namespace zelqa::app
