#include "platform/gui_thread.hpp"

#include <glib.h>

#include <atomic>
#include <memory>
#include <thread>

namespace zelqa::platform::gui_thread {

namespace {
std::atomic<std::thread::id> gui_thread_id{};
}

void adopt_current_thread() { gui_thread_id = std::this_thread::get_id(); }

bool is_current() { return gui_thread_id.load() == std::this_thread::get_id(); }

void post(std::function<void()> fn) {
    if (is_current()) {
        fn();
        return;
    }
    auto data = std::make_unique<std::function<void()>>(std::move(fn));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        data.release(), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

} // namespace zelqa::platform::gui_thread
