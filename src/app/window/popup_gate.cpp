/*
 * Keeps the memory behind each verdict: the action already used up, the time of the last refusal
 * and the latest program load that handed over. Both admit functions try answers_action and end in
 * refuse when nothing lets the request through.
 */
#include "app/window/popup_gate.hpp"

namespace zelqa::app {

bool PopupGate::answers_action(bool user_gesture,
                               std::optional<UserActionClock::time_point> last_user_action,
                               UserActionClock::time_point now) {
    const bool answers = last_user_action && last_user_action != used_action_ &&
                         (user_gesture || now - *last_user_action <= USER_ACTION_WINDOW);
    if (answers) used_action_ = last_user_action;
    return answers;
}

PopupVerdict PopupGate::refuse(UserActionClock::time_point now) {
    const bool same_burst = last_refused_ && now - *last_refused_ < REFUSED_BURST_GAP;
    // Moved on by every refusal, so the gap runs from the previous one: refusals at 0, 8 and 16 s
    // form one burst with one report.
    last_refused_ = now;
    return same_burst ? PopupVerdict::Refuse : PopupVerdict::RefuseAndReport;
}

PopupVerdict PopupGate::admit(bool user_gesture,
                              std::optional<UserActionClock::time_point> last_user_action,
                              UserActionClock::time_point now) {
    return answers_action(user_gesture, last_user_action, now) ? PopupVerdict::Pass : refuse(now);
}

PopupVerdict PopupGate::admit_hand_over(const HandOver& request, UserActionClock::time_point now) {
    if (!request.window_visible) return refuse(now);
    const bool free_one = request.program_load > hand_over_load_;
    // Tested even when the load's free hand-over is available, so a fresh click is used up along
    // with it.
    if (!answers_action(request.user_gesture, request.last_user_action, now) && !free_one)
        return refuse(now);
    if (free_one) hand_over_load_ = request.program_load;
    return PopupVerdict::Pass;
}

} // namespace zelqa::app
