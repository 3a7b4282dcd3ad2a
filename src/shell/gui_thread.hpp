#pragma once
// Work for the GUI thread (the main thread running GTK's loop).
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

namespace zelqa::shell::gui_thread {

// Called once by the application when GTK is initialised on the main thread; from then on work from
// other threads is queued for it.
void adopt_current_thread();
[[nodiscard]] bool is_current();
// Called on the GUI thread once its event loop has ended: work still queued, and work that other
// threads post later, is given up and never runs, so that no toolkit call runs off the GUI thread
// during clean-up. Callers waiting in `call` get control back.
void loop_ended();
// Queues `fn` on the GUI thread; runs it at once when called there.
void post(std::function<void()> fn);

namespace detail {
// Runs `record` under the lock that waiting callers hold, then wakes them.
void publish(const std::function<void()>& record);
// Waits until `done` holds (true) or the loop has ended without it (false).
[[nodiscard]] bool wait(const std::function<bool()>& done);
} // namespace detail

// Runs `fn` on the GUI thread and waits for its result; runs it at once when called there. Empty
// (false for a `fn` without result) when the work was given up because the event loop has ended.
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
    struct Exchange {
        explicit Exchange(F&& f) : work(std::forward<F>(f)) {}
        std::decay_t<F> work;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
        bool done = false;
    };
    // Shared, so that the queued work can be given up (and kept unrun) while the caller returns.
    auto exchange = std::make_shared<Exchange>(std::forward<F>(fn));
    post([exchange] {
        if constexpr (std::is_void_v<R>) {
            exchange->work();
            detail::publish([&] { exchange->result = exchange->done = true; });
        } else {
            auto value = exchange->work();
            detail::publish([&] {
                exchange->result.emplace(std::move(value));
                exchange->done = true;
            });
        }
    });
    if (!detail::wait([&] { return exchange->done; })) return {};
    return std::move(exchange->result);
}

// `call` for work that answers std::expected<T, std::string>: given up, it answers that as its
// error.
template <typename F>
auto call_expected(F&& fn) -> std::invoke_result_t<F> {
    if (auto result = call(std::forward<F>(fn))) return std::move(*result);
    return std::unexpected(std::string("the GUI thread's event loop has ended"));
}

} // namespace zelqa::shell::gui_thread
