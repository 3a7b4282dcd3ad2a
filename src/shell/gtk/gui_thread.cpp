#include "shell/gui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace zelqa::shell::gui_thread {

namespace {

std::atomic<std::thread::id> gui_thread_id{};

// Work waiting for the GUI thread. One idle source drains it; the queue is ours, not GLib's,
// because g_main_context_invoke runs the work on the calling thread whenever nobody iterates the
// context, which is the case before the loop starts and after it has ended.
struct Queue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool drain_scheduled = false;
    bool ended = false;
    // Work posted after the end, kept unrun: destroying it on the posting thread could release
    // toolkit objects there. The process is ending, so it does not pile up.
    std::deque<std::function<void()>> given_up;
    // Callers of `call` wait here for their answer or for the end.
    std::condition_variable answered;
};

Queue& queue() {
    static auto* q = new Queue(); // never destroyed: other threads may post while the process exits
    return *q;
}

gboolean drain(gpointer) {
    auto& q = queue();
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(q.mutex);
            if (q.ended || q.work.empty()) {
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
    auto& q = queue();
    std::deque<std::function<void()>> unrun;
    {
        std::lock_guard lock(q.mutex);
        q.ended = true;
        unrun.swap(q.work);
    }
    q.answered.notify_all();
    // Destroyed here, on the GUI thread.
}

void post(std::function<void()> fn) {
    if (is_current()) {
        fn();
        return;
    }
    auto& q = queue();
    std::lock_guard lock(q.mutex);
    if (q.ended) {
        q.given_up.push_back(std::move(fn));
        return;
    }
    q.work.push_back(std::move(fn));
    if (!q.drain_scheduled) {
        q.drain_scheduled = true;
        // Attaching wakes the context; the source is dispatched only by the thread that runs the
        // loop.
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, nullptr, nullptr);
    }
}

namespace detail {

void publish(const std::function<void()>& record) {
    auto& q = queue();
    {
        std::lock_guard lock(q.mutex);
        record();
    }
    q.answered.notify_all();
}

bool wait(const std::function<bool()>& done) {
    auto& q = queue();
    std::unique_lock lock(q.mutex);
    q.answered.wait(lock, [&] { return done() || q.ended; });
    return done();
}

} // namespace detail

} // namespace zelqa::shell::gui_thread
