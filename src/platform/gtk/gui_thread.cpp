#include "platform/gui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace zelqa::platform::gui_thread {

namespace {

std::atomic<std::thread::id> gui_thread_id{};

// Work waiting for the GUI thread. One idle source drains it; the queue is ours, not GLib's, because
// g_main_context_invoke runs the work on the calling thread whenever nobody iterates the context, which
// is the case before the loop starts and after it has ended.
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool drain_scheduled = false;
    bool ended = false;
};

Queue& queue() {
    static auto* q = new Queue();  // never destroyed: other threads may post while the process exits
    return *q;
}

gboolean drain(gpointer) {
    auto& q = queue();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(q.mutex);
            if (q.work.empty()) {
                q.drain_scheduled = false;
                return G_SOURCE_REMOVE;
            }
            fn = std::move(q.work.front());
            q.work.pop_front();
        }
        fn();
    }
}

} // namespace

void adopt_current_thread() {
    gui_thread_id = std::this_thread::get_id();
    std::lock_guard lock(queue().mutex);
    queue().ended = false;
}

bool is_current() { return gui_thread_id.load() == std::this_thread::get_id(); }

void loop_ended() {
    std::deque<std::function<void()>> given_up;
    {
        std::lock_guard lock(queue().mutex);
        queue().ended = true;
        given_up.swap(queue().work);
    }
    // Destroyed outside the lock: a waiting `call` wakes up as its task goes.
}

void post(std::function<void()> fn) {
    if (is_current()) {
        fn();
        return;
    }
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        if (!q.ended) {
            q.work.push_back(std::move(fn));
            if (!q.drain_scheduled) {
                q.drain_scheduled = true;
                // Attaching wakes the context; the source is dispatched only by the thread that runs the loop.
                g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
            }
            return;
        }
    }
    // Given up: `fn` is destroyed here, outside the lock.
}

} // namespace zelqa::platform::gui_thread
