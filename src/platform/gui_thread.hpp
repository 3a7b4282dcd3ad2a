#pragma once
// Work for the GUI thread (the main thread running GTK's loop).
#include <functional>
#include <future>
#include <type_traits>

namespace zelqa::platform::gui_thread {

// Called once by the application when GTK is initialised on the main thread.
void adopt_current_thread();
[[nodiscard]] bool is_current();
// Queues `fn` on the GUI thread; runs it at once when called there.
void post(std::function<void()> fn);

// Runs `fn` on the GUI thread and waits for its result; runs it at once when called there.
template <typename F>
auto call(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (is_current()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post([task] { (*task)(); });
    return result.get();
}

} // namespace zelqa::platform::gui_thread
