#include "app/window/popup_gate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelqa::app {
namespace {

using namespace std::chrono_literals;

const UserActionClock::time_point T0 = UserActionClock::time_point{} + 1000s;

// One request: the engine's gesture flag, the latest action as an offset from T0 (none when
// absent), the time of the request and the verdict expected.
struct Step {
    bool gesture;
    std::optional<std::chrono::milliseconds> action;
    std::chrono::milliseconds at;
    PopupVerdict expected;
};

struct GateCase {
    std::string name;
    std::vector<Step> steps;
};

constexpr auto PASS = PopupVerdict::Pass;
constexpr auto REPORT = PopupVerdict::RefuseAndReport;
constexpr auto QUIET = PopupVerdict::Refuse;

TEST(PopupGate, LetsOneRequestThroughPerRecentUserAction) {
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
            if (step.action) action = T0 + *step.action;
            EXPECT_EQ(gate.admit(step.gesture, action, T0 + step.at), step.expected)
                << c.name << ", request " << i + 1;
        }
    }
}

} // namespace
} // namespace zelqa::app
