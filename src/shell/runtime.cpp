#include "shell/runtime.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelqa::shell::runtime {
namespace {

// Worker threads taking tasks from one queue. A fixed pool starts its workers at once and keeps
// them; a growing pool starts a worker for every task that no idle worker can take, and a worker
// that stays idle for the linger time ends.
class Pool {
public:
    explicit Pool(unsigned fixed_workers) : grows_(fixed_workers == 0) {
        for (unsigned i = 0; i < fixed_workers; ++i) std::thread([this] { work(); }).detach();
    }
    void push(std::function<void()> task) {
        bool start_worker = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(task));
            // Each idle worker takes one queued task; past that, a task would wait.
            start_worker = grows_ && queue_.size() > idle_;
        }
        if (start_worker) {
            std::thread([this] { work(); }).detach();
        } else {
            ready_.notify_one();
        }
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                const auto has_work = [this] { return !queue_.empty(); };
                ++idle_;
                bool woken = true;
                if (grows_) {
                    woken = ready_.wait_for(lock, PROBE_WORKER_LINGER, has_work);
                } else {
                    ready_.wait(lock, has_work);
                }
                --idle_;
                if (!woken) return;
            }
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            task = nullptr; // whatever the task holds goes before the worker waits again
            lock.lock();
        }
    }

    const bool grows_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    std::size_t idle_ = 0;
};

// Never destroyed: workers may still run while the process exits.
Pool& ordinary_pool() {
    static auto* pool = new Pool(WORKER_COUNT);
    return *pool;
}

Pool& probe_pool() {
    static auto* pool = new Pool(0);
    return *pool;
}

} // namespace

void spawn(std::function<void()> task) { ordinary_pool().push(std::move(task)); }

void spawn_probe(std::function<void()> task) { probe_pool().push(std::move(task)); }

} // namespace zelqa::shell::runtime
