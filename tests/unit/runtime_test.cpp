/*
 * Checks that probe tasks do not wait behind ordinary ones. Tasks from one Gate occupy all
 * ordinary workers, and tasks from a second Gate then show whether probes still start. Both kinds
 * stay blocked until their gate opens, so the started counts reveal how many run at the same time.
 */
#include "shell/runtime.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zelqa::shell {
namespace {

using namespace std::chrono_literals;

// Tasks that note their start and then hold their worker until the gate opens.
class Gate {
public:
    std::function<void()> held_task() {
        // The task shares ownership of the state, so it can still lock and count after the Gate
        // itself is gone, as when a failed assertion leaves the test early.
        return [self = shared()] {
            std::unique_lock lock(self->mutex);
            ++self->started;
            self->changed.notify_all();
            // Waiting releases the mutex, so further tasks can count themselves in while this one
            // keeps its thread. The gate never closes again, and a task that starts later passes
            // straight through.
            self->changed.wait(lock, [&] { return self->open; });
            ++self->finished;
            self->changed.notify_all();
        };
    }
    bool wait_started(int count) {
        return wait([&] { return state_->started >= count; });
    }
    bool wait_finished(int count) {
        return wait([&] { return state_->finished >= count; });
    }
    int started() {
        std::lock_guard lock(state_->mutex);
        return state_->started;
    }
    void open() {
        std::lock_guard lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int started = 0;
        int finished = 0;
        bool open = false;
    };
    std::shared_ptr<State> shared() { return state_; }
    template <typename P>
    bool wait(P done) {
        std::unique_lock lock(state_->mutex);
        // Gives the condition's value after at most 10 seconds, so a task that never starts fails
        // the test instead of hanging it.
        return state_->changed.wait_for(lock, 10s, done);
    }
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST(RuntimeTest, ProbeTasksStartAtOnceWhileEveryWorkerAndOtherProbesAreBusy) {
    constexpr int PROBES = 20;
    Gate ordinary;
    Gate probes;
    // Every ordinary worker held, as by a long update download and more.
    for (unsigned i = 0; i < runtime::WORKER_COUNT; ++i) runtime::spawn(ordinary.held_task());
    ASSERT_TRUE(ordinary.wait_started(runtime::WORKER_COUNT));
    // One more ordinary task queues behind them.
    runtime::spawn(ordinary.held_task());

    for (int i = 0; i < PROBES; ++i) runtime::spawn_probe(probes.held_task());
    // All 20 must be started while none can finish, so a smaller set of probe workers taking turns
    // would not pass.
    EXPECT_TRUE(probes.wait_started(PROBES))
        << probes.started() << " of " << PROBES << " probe tasks started";
    // The extra ordinary task is still queued, so no probe worker has picked it up.
    EXPECT_EQ(ordinary.started(), static_cast<int>(runtime::WORKER_COUNT));

    probes.open();
    ordinary.open();
    EXPECT_TRUE(probes.wait_finished(PROBES));
    // The one more is the queued task, which gets a worker once the held ones are released.
    EXPECT_TRUE(ordinary.wait_finished(static_cast<int>(runtime::WORKER_COUNT) + 1));

    // Probe workers that are idle again take new probes.
    Gate again;
    for (int i = 0; i < PROBES; ++i) runtime::spawn_probe(again.held_task());
    EXPECT_TRUE(again.wait_started(PROBES));
    again.open();
    EXPECT_TRUE(again.wait_finished(PROBES));
}

} // namespace
} // namespace zelqa::shell
