/*
 * Replays scripted key and touch events through UserInput and checks which of them count as a
 * user's action on the page. A script runs on one fresh object, because the answer depends on
 * earlier events: which keys are held, which press was already seen, and how far a finger has
 * moved. Key steps carry a time stamp that tells a new press from the same press delivered twice.
 */
#include "shell/user_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelqa::shell {
namespace {

constexpr unsigned A = 'a', SPACE = ' ', RETURN = 0xff0d, TAB = 0xff09, ESCAPE = 0xff1b,
                   SHIFT_L = 0xffe1, CONTROL_R = 0xffe4, ALT_L = 0xffe9, CAPS_LOCK = 0xffe5,
                   LEVEL3 = 0xfe03, NUM_LOCK = 0xff7f, F5 = 0xffc2;

// One event: a press (with what the window shell tells of it), a release, or the focus leaving;
// and whether it is an action for the page.
struct KeyStep {
    // A release uses just the keycode of key and a focus change uses none of it; both expect no
    // action.
    enum Kind { Press, Release, FocusLeft } kind;
    KeyPress key;
    bool action;
};

// Each press at a time of its own, as the X server stamps them.
std::uint32_t server_time = 1000;

KeyStep press(unsigned keycode, unsigned keyval, bool action, bool is_modifier = false) {
    // The stamp is raised before use, so two calls make two distinct presses even for the same
    // key.
    return {KeyStep::Press, {keycode, ++server_time, keyval, is_modifier, false, true}, action};
}
// The same press once more, as the web view hands back a key the page left alone.
KeyStep handed_back(KeyStep step) {
    // The stamp is kept from the original; calling press again would draw a new one and describe
    // another press.
    step.action = false;
    return step;
}
KeyStep release(unsigned keycode) { return {KeyStep::Release, {keycode}, false}; }
KeyStep focus_left() { return {KeyStep::FocusLeft, {}, false}; }

TEST(UserInput, KeysThatReachThePageCountOncePerPress) {
    // These two are written out because press() fixes the last two fields: the shortcut sets the
    // one before last, and the dialog's key clears the last.
    KeyPress shortcut{65, 7, SPACE, false, true, true};
    KeyPress to_dialog{36, 8, RETURN, false, false, false};
    // Built once so that its copies below share a stamp. The final press of keycode 36 in that
    // case differs from them in its stamp alone, yet it must count.
    const KeyStep enter = press(36, RETURN, true);
    const std::vector<std::pair<std::string, std::vector<KeyStep>>> cases = {
        {"typing keys, Return, Space, Tab and F5 count",
         {press(38, A, true), press(36, RETURN, true), press(65, SPACE, true), press(23, TAB, true),
          press(71, F5, true)}},
        {"a held key's repeats do not",
         {press(38, A, true), press(38, A, false), press(38, A, false), release(38),
          press(38, A, true)}},
        {"Escape does not", {press(9, ESCAPE, false)}},
        {"modifiers alone do not, by keysym or by the toolkit's mark",
         {press(50, SHIFT_L, false), press(105, CONTROL_R, false), press(64, ALT_L, false),
          press(66, CAPS_LOCK, false), press(92, LEVEL3, false), press(77, NUM_LOCK, false),
          press(133, 0x1234, false, true)}},
        {"a key with a modifier down does",
         {press(50, SHIFT_L, false), press(38, 'A' | 0x20, true)}},
        {"the global shortcut does not, nor its repeats",
         {press(64, ALT_L, false),
          press(50, SHIFT_L, false),
          {KeyStep::Press, shortcut, false},
          {KeyStep::Press, shortcut, false}}},
        {"a key for a page dialog does not, nor its repeats once the page has the focus",
         {{KeyStep::Press, to_dialog, false},
          press(36, RETURN, false),
          release(36),
          press(36, RETURN, true)}},
        {"a press the view hands back counts once, before or after its release",
         {enter, handed_back(enter), release(36), handed_back(enter), press(36, RETURN, true)}},
        {"the focus leaving forgets held keys whose release went elsewhere",
         {press(38, A, true), focus_left(), press(38, A, true), press(38, A, false)}},
    };
    for (const auto& [name, steps] : cases) {
        // A new object for each script keeps keys left held by one case from turning the next
        // case's press into a repeat.
        UserInput input;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const KeyStep& step = steps[i];
            bool action = false;
            if (step.kind == KeyStep::Press) action = input.key_pressed(step.key);
            if (step.kind == KeyStep::Release) input.key_released(step.key.keycode);
            if (step.kind == KeyStep::FocusLeft) input.focus_left();
            EXPECT_EQ(action, step.action) << name << ", event " << i + 1;
        }
    }
}

struct TouchStep {
    TouchPhase phase;
    // Tells fingers apart: in the two-finger case, sequence 2 swipes and ends without spoiling the
    // tap of sequence 1.
    std::uintptr_t sequence;
    double x, y;
    bool action;
};

TEST(UserInput, TheEndOfATapCountsAsAClick) {
    using enum TouchPhase;
    // An update 3 across and 4 down, 5 from the start, still leaves a tap, while ending 30 away
    // does not. The swipe that returns to its start shows that the end position is not enough: a
    // move too far along the way has to be remembered.
    const std::vector<std::pair<std::string, std::vector<TouchStep>>> cases = {
        {"a tap", {{Begin, 1, 100, 100, false}, {End, 1, 100, 100, true}}},
        {"a tap with a little jitter",
         {{Begin, 1, 100, 100, false}, {Update, 1, 103, 104, false}, {End, 1, 101, 99, true}}},
        {"a swipe",
         {{Begin, 1, 100, 100, false}, {Update, 1, 160, 100, false}, {End, 1, 160, 100, false}}},
        {"a swipe that comes back where it began",
         {{Begin, 1, 100, 100, false}, {Update, 1, 100, 160, false}, {End, 1, 100, 100, false}}},
        {"a finger lifted away without an update",
         {{Begin, 1, 100, 100, false}, {End, 1, 100, 130, false}}},
        {"a cancelled touch", {{Begin, 1, 100, 100, false}, {Cancel, 1, 100, 100, false}}},
        {"an end without its beginning", {{End, 7, 100, 100, false}}},
        {"an end counts once",
         {{Begin, 1, 5, 5, false}, {End, 1, 5, 5, true}, {End, 1, 5, 5, false}}},
        {"two fingers: one taps, one swipes",
         {{Begin, 1, 10, 10, false},
          {Begin, 2, 300, 300, false},
          {Update, 2, 300, 360, false},
          {End, 2, 300, 360, false},
          {End, 1, 10, 10, true}}},
    };
    for (const auto& [name, steps] : cases) {
        UserInput input;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const TouchStep& s = steps[i];
            EXPECT_EQ(input.touch(s.phase, s.sequence, s.x, s.y), s.action)
                << name << ", event " << i + 1;
        }
    }
}

} // namespace
} // namespace zelqa::shell
