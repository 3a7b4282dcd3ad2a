/*
 * Feeds PopupGate sequences of requests at made-up times and compares each verdict with a table.
 * Every case starts with a new gate, and its steps run in order on that gate, because a verdict
 * depends on which actions were used and which refusals came before. The first test calls only
 * admit; the second mixes admit with admit_hand_over to show that both draw on the same user
 * action.
 */
#include "app/window/popup_gate.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zelqa::app {
namespace {

using namespace std::chrono_literals;

// A fixed point on the clock's scale instead of now(), so the 5000 ms and 5001 ms cases are exact
// and no test has to sleep.
const UserActionClock::time_point T0 = UserActionClock::time_point{} + 1000s;

// One request: the engine's gesture flag, the latest action as an offset from T0 (none when
// absent), the time of the request and the verdict expected.
struct Step {
    bool gesture;
    std::optional<std::chrono::milliseconds> action;
    std::chrono::milliseconds at;
    PopupVerdict expected;
};

// The steps share one gate, so moving or removing one can change the verdicts expected of those
// after it.
struct GateCase {
    std::string name;
    std::vector<Step> steps;
};

constexpr auto PASS = PopupVerdict::Pass;
constexpr auto REPORT = PopupVerdict::RefuseAndReport;
constexpr auto QUIET = PopupVerdict::Refuse;

TEST(PopupGate, LetsOneRequestThroughPerRecentUserAction) {
    // The burst cases measure quiet from the previous refusal, not from the last report. With
    // refusals at 0, 9000 and 18000 ms each gap is 9 s, so the third stays quiet although the
    // report is 18 s old. With 0, 9999 and 19999 ms the last gap is 10 s, and the refusal is
    // reported again.
    const std::vector<GateCase> cases = {
        {"fresh click, no gesture mark", {{false, 0ms, 100ms, PASS}}},
        {"the click at the 5 s boundary", {{false, 0ms, 5000ms, PASS}}},
        {"the click just past 5 s", {{false, 0ms, 5001ms, REPORT}}},
        {"a slow sign-in answer 2.5 s after the click", {{false, 0ms, 2500ms, PASS}}},
        {"an old click still unused, with the gesture mark", {{true, 0ms, 60000ms, PASS}}},
        {"no action at all", {{false, std::nullopt, 100ms, REPORT}}},
        {"no action at all, with the gesture mark", {{true, std::nullopt, 100ms, REPORT}}},
        {"a second request for the same click",
         {{true, 0ms, 100ms, PASS}, {false, 0ms, 200ms, REPORT}}},
        {"the gesture mark with a used click",
         {{false, 0ms, 100ms, PASS}, {true, 0ms, 150ms, REPORT}}},
        {"a new click after a used one",
         {{true, 0ms, 100ms, PASS}, {false, 0ms, 200ms, REPORT}, {false, 3000ms, 3100ms, PASS}}},
        {"a timer burst: one report, then quiet",
         {{false, std::nullopt, 0ms, REPORT},
          {false, std::nullopt, 100ms, QUIET},
          {false, std::nullopt, 9000ms, QUIET},
          {false, std::nullopt, 18000ms, QUIET}}},
        {"a burst after a quiet gap is reported again",
         {{false, std::nullopt, 0ms, REPORT},
          {false, std::nullopt, 9999ms, QUIET},
          {false, std::nullopt, 19999ms, REPORT}}},
        {"a pass inside a burst does not end it",
         {{false, std::nullopt, 0ms, REPORT},
          {true, 500ms, 600ms, PASS},
          {false, 500ms, 700ms, QUIET}}},
    };
    for (const auto& c : cases) {
        PopupGate gate;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            std::optional<UserActionClock::time_point> action;
            // An offset of 0ms is a real action at T0. Only an absent offset leaves the action
            // empty, which is refused even with the gesture mark.
            if (step.action) action = T0 + *step.action;
            EXPECT_EQ(gate.admit(step.gesture, action, T0 + step.at), step.expected)
                << c.name << ", request " << i + 1;
        }
    }
}

// One sign-in hand-over, or a pop-up where `kind` says so: as Step, with the program's load (0: the
// page has moved on from it) and whether the window is shown.
enum class Kind { HandOver, Popup };
// The load and visible fields matter only for a hand-over; a pop-up row goes to admit, which does
// not take them.
struct HandOverStep {
    Kind kind;
    bool gesture;
    std::optional<std::chrono::milliseconds> action;
    std::chrono::milliseconds at;
    std::uint64_t load;
    bool visible;
    PopupVerdict expected;
};

TEST(PopupGate, HandsOverToSignInOncePerProgramLoadOrPerUserAction) {
    constexpr auto H = Kind::HandOver;
    constexpr auto NONE = std::nullopt;
    // Most rows give load 0 or no action to test one source of permission alone. In the last case
    // the pop-up uses the click at 0 ms, so the hand-over at 200 ms is refused; the hand-over at
    // 1100 ms uses the click at 1000 ms, so the pop-up at 1200 ms is refused too, quietly, as the
    // last refusal is 1 s old.
    const std::vector<std::pair<std::string, std::vector<HandOverStep>>> cases = {
        {"an expired session at start: the program's load goes out once, a loop does not",
         {{H, false, NONE, 0ms, 1, true, PASS},
          {H, false, NONE, 200ms, 1, true, REPORT},
          {H, false, NONE, 400ms, 1, true, QUIET}}},
        {"each load the program starts has one of its own",
         {{H, false, NONE, 0ms, 1, true, PASS},
          {H, false, NONE, 100ms, 2, true, PASS},
          {H, false, NONE, 200ms, 2, true, REPORT},
          {H, false, NONE, 300ms, 1, true, QUIET}}},
        {"a document the page loaded itself has none", {{H, false, NONE, 0ms, 0, true, REPORT}}},
        {"hidden: neither the load's free one nor a click, and the free one is kept",
         {{H, false, NONE, 0ms, 1, false, REPORT},
          {H, true, 0ms, 100ms, 1, false, QUIET},
          {H, false, NONE, 200ms, 1, true, PASS}}},
        {"a click on a sign-in button answered after a slow fetch",
         {{H, false, 0ms, 2500ms, 0, true, PASS}}},
        {"a click still passes once the load's free one is spent",
         {{H, false, NONE, 0ms, 1, true, PASS},
          {H, false, NONE, 100ms, 1, true, REPORT},
          {H, true, 3000ms, 3100ms, 1, true, PASS}}},
        {"a hand-over that answers a click spends the load's free one",
         {{H, true, 0ms, 100ms, 1, true, PASS}, {H, false, 0ms, 200ms, 1, true, REPORT}}},
        {"one click lets one request of either kind through",
         {{Kind::Popup, true, 0ms, 100ms, 0, true, PASS},
          {H, true, 0ms, 200ms, 0, true, REPORT},
          {H, false, 1000ms, 1100ms, 0, true, PASS},
          {Kind::Popup, true, 1000ms, 1200ms, 0, true, QUIET}}},
    };
    for (const auto& [name, steps] : cases) {
        PopupGate gate;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const HandOverStep& step = steps[i];
            std::optional<UserActionClock::time_point> action;
            if (step.action) action = T0 + *step.action;
            // Both branches call the same gate, so an action used by one kind of request is gone
            // for the other.
            const auto verdict =
                step.kind == Kind::Popup
                    ? gate.admit(step.gesture, action, T0 + step.at)
                    : gate.admit_hand_over(HandOver{step.gesture, action, step.load, step.visible},
                                           T0 + step.at);
            EXPECT_EQ(verdict, step.expected) << name << ", request " << i + 1;
        }
    }
}

} // namespace
} // namespace zelqa::app
