/*
 * Checks how the program brings the window back to the workspace by itself, and when it stops
 * trying. AutoReturnBudget allows three automatic returns within any minute and keeps the latest
 * reason; failed_load_reason decides which failed loads have a reason worth showing. The fixture
 * tests run both ideas through the real routing functions and compare the addresses a recording
 * window was sent to. All automatic paths draw on the one budget held by the services, so the
 * order of calls in those tests decides each expected address.
 */
#include "app/workspace/auto_return.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "app/window/load_failure.hpp"
#include "app/workspace/auto_return_budget.hpp"
#include "app/workspace/route_task.hpp"
#include "support/workspace_fixture.hpp"

namespace zelqa::app {
namespace {

using std::chrono::milliseconds;

TEST(AutoReturnBudgetTest, AtMostThreeWithinAnyMinute) {
    enum class Op { Take, Reset };
    struct Step {
        int at_ms;
        Op op;
        bool taken; // for Take: whether it counted
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // A return stops counting once it is exactly 60,000 ms old. In the second case the return at 0
    // still blocks at 59,999 and is gone at 60,000; the ones at 1000, 2000 and 60,000 then block
    // 60,500, until the one at 1000 expires at 61,000. In the third case, counting the refusals at
    // 30,000 and 45,000 would leave three in the window at 61,000 and refuse that try.
    const Case cases[] = {
        {"the fourth within a minute is refused",
         {{0, Op::Take, true},
          {1000, Op::Take, true},
          {2000, Op::Take, true},
          {3000, Op::Take, false}}},
        {"the window slides: one more once the first is a minute old",
         {{0, Op::Take, true},
          {1000, Op::Take, true},
          {2000, Op::Take, true},
          {59'999, Op::Take, false},
          {60'000, Op::Take, true},
          {60'500, Op::Take, false},
          {61'000, Op::Take, true}}},
        {"refused tries are not counted",
         {{0, Op::Take, true},
          {1000, Op::Take, true},
          {2000, Op::Take, true},
          {30'000, Op::Take, false},
          {45'000, Op::Take, false},
          {61'000, Op::Take, true},
          {62'000, Op::Take, true},
          {62'500, Op::Take, true},
          {62'700, Op::Take, false}}},
        {"a user's try starts the count afresh",
         {{0, Op::Take, true},
          {1000, Op::Take, true},
          {2000, Op::Take, true},
          {3000, Op::Take, false},
          {3000, Op::Reset, false},
          {3000, Op::Take, true},
          {4000, Op::Take, true},
          {5000, Op::Take, true},
          {6000, Op::Take, false}}},
    };
    // Time is passed in as a value, so a minute goes by without waiting and the limits can be hit
    // to the millisecond.
    const AutoReturnBudget::TimePoint start{};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutoReturnBudget budget;
        for (const auto& step : c.steps) {
            SCOPED_TRACE(step.at_ms);
            const auto now = start + milliseconds(step.at_ms);
            if (step.op == Op::Reset) {
                budget.reset();
                continue;
            }
            // spent() is asked first and must foretell what take() does at the same instant. It
            // must not count anything itself, or the third take would already be refused.
            EXPECT_EQ(budget.spent(now), !step.taken);
            EXPECT_EQ(budget.take(now), step.taken);
        }
    }
}

TEST(AutoReturnBudgetTest, KeepsTheLastReasonUntilAUsersTry) {
    AutoReturnBudget budget;
    EXPECT_EQ(budget.last_reason(), std::nullopt);
    // A later reason replaces the earlier one, and the reset that renews the budget also forgets
    // it.
    budget.note_reason("first");
    budget.note_reason("second");
    EXPECT_EQ(budget.last_reason(), "second");
    budget.reset();
    EXPECT_EQ(budget.last_reason(), std::nullopt);
}

TEST(FailedLoadReasonTest, OnlyWorkspacePagesThatFailedOnTheWay) {
    using Kind = shell::LoadFailureKind;
    const auto origin = *base::Url::parse("http://127.0.0.1:8080");
    struct Case {
        Kind kind;
        std::string url;
        std::optional<std::string> reason;
    };
    // The load's own error text. Only a Failed load quotes it; a refused redirect builds its
    // reason from the two addresses instead.
    const std::string cut = "Connection terminated unexpectedly";
    const Case cases[] = {
        {Kind::Failed, "http://127.0.0.1:8080/", "The workspace page did not load: " + cut},
        {Kind::Failed, "HTTP://127.0.0.1:8080/inbox?x=1#y",
         "The workspace page did not load: " + cut},
        {Kind::Cancelled, "http://127.0.0.1:8080/", std::nullopt},
        {Kind::Interrupted, "http://127.0.0.1:8080/export", std::nullopt},
        {Kind::Certificate, "http://127.0.0.1:8080/", std::nullopt},
        {Kind::Failed, "zelqa-shell://localhost/index.html?reason=x", std::nullopt},
        {Kind::Failed, "about:blank", std::nullopt},
        {Kind::Failed, "", std::nullopt},
        {Kind::Failed, "http://127.0.0.1:8081/", std::nullopt},
        {Kind::Failed, "https://127.0.0.1:8080/", std::nullopt},
        {Kind::Failed, "http://localhost:8080/", std::nullopt},
        // A redirect refused during the program's own load: another host name, port or scheme.
        {Kind::RedirectRefused, "http://localhost:8080/",
         "The workspace sent the window to http://localhost:8080/, outside http://127.0.0.1:8080"},
        {Kind::RedirectRefused, "https://127.0.0.1:8080/x",
         "The workspace sent the window to https://127.0.0.1:8080/x, outside "
         "http://127.0.0.1:8080"},
        // Its sign-in path is a hand-over, not a fault.
        {Kind::RedirectRefused, "http://127.0.0.1:8080/api/auth/oauth/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " kind " + std::to_string(static_cast<int>(c.kind)));
        EXPECT_EQ(failed_load_reason(shell::LoadFailure{c.url, cut, c.kind}, origin), c.reason);
    }
}

class AutoReturnTest : public test::WorkspaceFixture {};

const std::string OFFLINE = "zelqa-shell://localhost/index.html";

TEST_F(AutoReturnTest, EveryKindOfReturnSharesOneBudgetAndAUsersTryRenewsIt) {
    auto window = std::make_shared<test::RecordingWindow>();
    const auto services = make_services(reachable_origin(), window);
    const auto origin = url(reachable_origin());
    const std::string workspace = reachable_origin() + "/";

    show_failed_load(services, "The workspace page did not load: cut short");
    return_automatically(services, origin);
    return_automatically(services, origin);
    note_automatic_reason(services, "The workspace's web process crashed");
    // Started as after an ended web process: the probe answers, the return counts.
    route_workspace(RouteTask{.services = services,
                              .navigate_when_reachable = true,
                              .automatic = true,
                              .since = window->navigation_count()});
    // The two returns and the route have used up the three. The failed load shown first did not
    // count, or the route would have been refused.
    EXPECT_FALSE(automatic_return_allowed(services));
    return_automatically(services, origin);
    show_failed_load(services, "The workspace page did not load: reset");
    reset_automatic_returns(services);
    EXPECT_TRUE(automatic_return_allowed(services));
    return_automatically(services, origin);

    // The offline page gets wait=1 while a return is still allowed and paused=1 once the budget is
    // spent. A refused return shows the last noted reason, here the crash. After the reset the
    // last return reaches the workspace again. Reasons are form-encoded: a space becomes +, a
    // colon %3A and an apostrophe %27.
    const std::vector<std::string> expected = {
        OFFLINE + "?reason=The+workspace+page+did+not+load%3A+cut+short&wait=1",
        workspace,
        workspace,
        workspace,
        OFFLINE + "?reason=The+workspace%27s+web+process+crashed&paused=1",
        OFFLINE + "?reason=The+workspace+page+did+not+load%3A+reset&paused=1",
        workspace,
    };
    EXPECT_EQ(window->navigations(), expected);
}

TEST_F(AutoReturnTest, PastTheBudgetWithoutAReasonTheOfflinePageSaysSo) {
    auto window = std::make_shared<test::RecordingWindow>();
    const auto services = make_services(reachable_origin(), window);
    // Three returns go to the workspace and the fourth is refused. No reason was noted, so the
    // offline page falls back to a general sentence.
    for (int i = 0; i < 4; ++i) return_automatically(services, url(reachable_origin()));
    ASSERT_EQ(window->navigations().size(), 4U);
    EXPECT_EQ(window->navigations().back(),
              OFFLINE + "?reason=The+workspace+did+not+stay+open&paused=1");
}

} // namespace
} // namespace zelqa::app
