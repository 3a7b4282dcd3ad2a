/*
 * Runs the route task against a loopback workspace and a recording window, then compares where the
 * window was sent with what the probe's answer calls for. Most tests call route_workspace, whose
 * effect is complete when it returns. Those that use spawn_route_task must wait, because the run
 * goes on in the background. The tests on newer navigations rely on the window's navigation count:
 * a run carries the count it started from and must give way when the window has moved since.
 */
#include "app/workspace/route_task.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/workspace/current_origin.hpp"
#include "app/workspace/probe.hpp"
#include "support/workspace_fixture.hpp"

namespace zelqa::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

const std::string OFFLINE = "zelqa-shell://localhost/index.html";

class RouteTaskTest : public test::WorkspaceFixture {};

TEST_F(RouteTaskTest, NavigatesByProbeOutcomeAndFlag) {
    struct Case {
        std::string origin;
        bool navigate_when_reachable;
        std::vector<std::string> expected;
    };
    const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port());
    // A workspace that answers well is opened only when the flag asks for it, while a 503 leads to
    // the offline page with either flag. The reason travels as a query value with spaces written
    // as plus signs, so "HTTP 503" arrives as "HTTP+503".
    const Case cases[] = {
        {reachable_origin(), false, {}},
        {reachable_origin(), true, {reachable_origin() + "/"}},
        {failing_origin(), false, {OFFLINE + "?reason=Workspace+server+returned+HTTP+503"}},
        {failing_origin(), true, {OFFLINE + "?reason=Workspace+server+returned+HTTP+503"}},
        {closed, false, {OFFLINE + "?reason=Unable+to+connect+to+workspace+server"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin + (c.navigate_when_reachable ? " navigate" : " stay"));
        // A new window for each case, so that the recorded list holds this run's navigations
        // alone.
        auto window = std::make_shared<test::RecordingWindow>();
        route_workspace(RouteTask{make_services(c.origin, window), c.navigate_when_reachable});
        EXPECT_EQ(window->navigations(), c.expected);
    }
}

TEST_F(RouteTaskTest, WithoutAMainWindowTheProbeStillRunsButNothingNavigates) {
    int lookups = 0;
    auto services = make_services(failing_origin());
    // The 503 answer is an outcome that wants a navigation, so the run does ask for the window and
    // has to cope with the null pointer it gets.
    services.main_window = [&lookups] {
        ++lookups;
        return std::shared_ptr<shell::Window>();
    };
    EXPECT_NO_FATAL_FAILURE(route_workspace(RouteTask{services, true}));
    EXPECT_EQ(lookups, 1);
}

TEST_F(RouteTaskTest, RunsDetachedOnTheOriginItReadFirst) {
    test::SilentListener silent;
    auto window = std::make_shared<test::RecordingWindow>();
    auto services = make_services("http://127.0.0.1:" + std::to_string(silent.port()), window);

    const auto started = steady_clock::now();
    spawn_route_task(RouteTask{services, true});
    // The bound separates handing the run over from waiting for its probe, which the last check of
    // this test places near PROBE_TIMEOUT.
    EXPECT_LT(steady_clock::now() - started, milliseconds(500));
    // A change while the probe waits does not redirect this run.
    std::this_thread::sleep_for(milliseconds(300));
    // The new origin would answer 200, so a run that read the state again would open it instead of
    // the offline page expected below.
    services.state()->origin.set(url(reachable_origin()));

    const auto navigated = window->wait_navigation(PROBE_TIMEOUT + milliseconds(2000));
    ASSERT_TRUE(navigated.has_value());
    EXPECT_EQ(*navigated, OFFLINE + "?reason=Connection+timed+out");
    // An early failure would also reach the offline page; the lower bound shows that the time
    // limit ended the probe, with 100 ms of slack.
    EXPECT_GE(steady_clock::now() - started, PROBE_TIMEOUT - milliseconds(100));
}

TEST_F(RouteTaskTest, ANavigationNewerThanTheRunStays) {
    const std::string link = "https://work.example/inbox";
    struct Case {
        std::string origin;
        bool navigate_when_reachable;
        bool automatic;
        bool by_page; // the page left on its own, else the program navigated (a link)
    };
    const Case cases[] = {
        {reachable_origin(), true, false, false},
        {reachable_origin(), true, true, true},
        {failing_origin(), false, false, false},
        {failing_origin(), true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin + (c.automatic ? " automatic" : "") +
                     (c.by_page ? " page" : " link"));
        auto window = std::make_shared<test::RecordingWindow>();
        // The count is read before the link is followed. Taken afterwards, it would include the
        // link, and the run would no longer count as older.
        RouteTask task{make_services(c.origin, window), c.navigate_when_reachable, c.automatic,
                       window->navigation_count()};
        if (c.by_page) {
            window->page_navigates(link);
        } else {
            window->navigate(link);
        }
        route_workspace(task);
        // A navigation by the run would add a second entry after the link, so one entry proves
        // that it stood back.
        EXPECT_EQ(window->navigations(), std::vector<std::string>{link});
    }
}

TEST_F(RouteTaskTest, TakesTheWindowsCountWhenHandedOver) {
    test::SilentListener silent;
    auto window = std::make_shared<test::RecordingWindow>();
    const auto services =
        make_services("http://127.0.0.1:" + std::to_string(silent.port()), window);
    // No count is given here, unlike in the test above, so it has to be taken during this call,
    // before the link below.
    spawn_route_task(RouteTask{services, true});
    // A link while the probe waits: the run's unreachable answer leaves it in place.
    std::this_thread::sleep_for(milliseconds(300));
    window->navigate("https://work.example/inbox");
    // A navigation that must not happen cannot be waited for, so the test sleeps past the probe's
    // time limit before it looks.
    std::this_thread::sleep_for(PROBE_TIMEOUT + milliseconds(1000));
    EXPECT_EQ(window->navigations(), std::vector<std::string>{"https://work.example/inbox"});
}

TEST(CurrentOrigin, IsTheDefaultWithoutState) {
    EXPECT_EQ(current_origin(AppServices{}).href(), "https://app.zelqa.ai/");
    auto state = std::make_shared<ShellState>();
    state->origin = SharedOrigin(*base::Url::parse("https://work.example"));
    AppServices with_state;
    // The lambda holds its own shared pointer, which keeps the state alive for as long as the
    // services can ask for it.
    with_state.find_state = [state] { return state; };
    EXPECT_EQ(current_origin(with_state).href(), "https://work.example/");
}

} // namespace
} // namespace zelqa::app
