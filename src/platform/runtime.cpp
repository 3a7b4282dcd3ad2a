/*
 * Runs tasks on detached worker threads that share one first-in, first-out queue under a lock. The
 * first spawn creates the pool, and each push wakes one waiting worker; the caller gets no result
 * back.
 */
#include "platform/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelqa::platform::runtime {
namespace {

class Pool {
public:
    Pool() {
        for (unsigned i = 0; i < WORKER_COUNT; ++i) std::thread([this] { work(); }).detach();
    }
    void push(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
        }
        ready_.notify_one();
    }

private:
    void work() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                task = std::move(queue_.front());
                queue_.pop_front();
            }
            // The lock is released by now, so other workers can take tasks meanwhile and a task
            // may itself call spawn without deadlock.
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

} // namespace

void spawn(std::function<void()> task) {
    // Never destroyed: workers may still run while the process exits.
    static Pool* pool = new Pool();
    pool->push(std::move(task));
}

} // namespace zelqa::platform::runtime
