#pragma once
// Work for the GUI thread (the main thread running GTK's loop).
#include <expected>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <type_traits>

namespace zelqa::platform::gui_thread {

// Called once by the application when GTK is initialised on the main thread; from then on work from other
// threads is queued for it.
void adopt_current_thread();
[[nodiscard]] bool is_current();
// Called on the GUI thread once its event loop has ended: work still queued is dropped unrun, and work
// posted from other threads later is dropped at once. Nothing runs off the GUI thread instead.
void loop_ended();
// Queues `fn` on the GUI thread; runs it at once when called there.
void post(std::function<void()> fn);

// Runs `fn` on the GUI thread and waits for its result; runs it at once when called there. Empty (false
// for a `fn` without result) when the work was given up because the event loop has ended.
template <typename F, typename R = std::invoke_result_t<F>>
auto call(F&& fn) -> std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> {
    if (is_current()) {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return fn();
        }
    }
    // Only the queued work owns the task: dropping it unrun breaks the promise and so wakes the caller.
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    post([task = std::move(task)] { (*task)(); });
    try {
        if constexpr (std::is_void_v<R>) {
            result.get();
            return true;
        } else {
            return result.get();
        }
    } catch (const std::future_error& error) {
        if (error.code() != std::future_errc::broken_promise) throw;
        return {};
    }
}

// `call` for work that answers std::expected<T, std::string>: given up, it answers that as its error.
template <typename F>
auto call_expected(F&& fn) -> std::invoke_result_t<F> {
    if (auto result = call(std::forward<F>(fn))) return std::move(*result);
    return std::unexpected(std::string("the GUI thread's event loop has ended"));
}

} // namespace zelqa::platform::gui_thread
