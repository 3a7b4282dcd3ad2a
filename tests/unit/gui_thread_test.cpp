#include "shell/gui_thread.hpp"

#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace zelqa::shell {
namespace {

using namespace std::chrono_literals;

// The test's own thread plays the GUI thread and runs a real GLib main loop on the default context.
class GuiThreadTest : public ::testing::Test {
protected:
    void SetUp() override { gui_thread::adopt_current_thread(); }

    // Work that notes the thread it ran on.
    std::function<void()> note() {
        return [this] {
            std::lock_guard lock(mutex_);
            ran_on_.push_back(std::this_thread::get_id());
        };
    }
    std::vector<std::thread::id> ran_on() {
        std::lock_guard lock(mutex_);
        return ran_on_;
    }
    // Runs the loop until `quit_when` posted from a worker ends it, or at most 5 s.
    void run_loop(GMainLoop* loop) {
        const guint limit = g_timeout_add_seconds(
            5,
            [](gpointer l) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(l));
                return G_SOURCE_REMOVE;
            },
            loop);
        g_main_loop_run(loop);
        g_source_remove(limit);
    }

    const std::thread::id gui_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::vector<std::thread::id> ran_on_;
};

TEST_F(GuiThreadTest, WorkRunsOnlyOnTheLoopsThreadAndIsGivenUpOnceTheLoopHasEnded) {
    std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)> loop(g_main_loop_new(nullptr, FALSE),
                                                                  g_main_loop_unref);

    // Posted before the loop runs: it waits for the loop instead of running on the posting thread.
    std::thread([this] { gui_thread::post(note()); }).join();
    EXPECT_TRUE(ran_on().empty());

    // While the loop runs, a worker's call is answered by the GUI thread, and the early work has
    // run there.
    std::optional<std::thread::id> answered;
    std::thread worker([&] {
        answered = gui_thread::call([] { return std::this_thread::get_id(); });
        gui_thread::post([l = loop.get()] { g_main_loop_quit(l); });
    });
    run_loop(loop.get());
    worker.join();
    EXPECT_EQ(answered, gui_);
    EXPECT_EQ(ran_on(), std::vector{gui_});

    // Queued while nobody iterates the context, then the loop ends for good: the waiting caller
    // gets control back empty-handed, and the work never runs anywhere.
    auto waiting = std::async(std::launch::async, [this] {
        const bool ran = gui_thread::call([f = note()] { f(); });
        const auto value = gui_thread::call([] { return 7; });
        return std::pair(ran, value);
    });
    for (int i = 0; i < 500 && !g_main_context_pending(nullptr); ++i)
        std::this_thread::sleep_for(1ms);
    gui_thread::loop_ended();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready)
        << "a caller waits for work that was given up";
    EXPECT_EQ(waiting.get(), std::pair(false, std::optional<int>()));

    // Posted after the end: dropped at once, never run on the posting thread.
    std::thread([this] { gui_thread::post(note()); }).join();
    EXPECT_EQ(ran_on(), std::vector{gui_});

    // Even a later turn of the context runs none of it.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_EQ(ran_on(), std::vector{gui_});
}

} // namespace
} // namespace zelqa::shell
