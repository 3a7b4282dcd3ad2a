#include "app/window/popup_gate.hpp"

namespace zelqa::app {

PopupVerdict PopupGate::admit(bool user_gesture,
                              std::optional<UserActionClock::time_point> last_user_action,
                              UserActionClock::time_point now) {
    const bool answers_action = last_user_action && last_user_action != used_action_ &&
                                (user_gesture || now - *last_user_action <= USER_ACTION_WINDOW);
    if (answers_action) {
        used_action_ = last_user_action;
        return PopupVerdict::Pass;
    }
    const bool same_burst = last_refused_ && now - *last_refused_ < REFUSED_BURST_GAP;
    last_refused_ = now;
    return same_burst ? PopupVerdict::Refuse : PopupVerdict::RefuseAndReport;
}

} // namespace zelqa::app
