/*
 * Lets the main window go back to the workspace on its own only as often as the budget in
 * ShellState permits. A return is counted first; a granted one goes on to the workspace origin, a
 * refused one to the paused offline page with the last noted reason. The budget is touched only
 * under its mutex, and navigation starts after that lock is released.
 */
#include "app/workspace/auto_return.hpp"

#include <chrono>
#include <mutex>
#include <optional>

#include "app/log.hpp"
#include "app/shell_state.hpp"
#include "app/workspace/offline_page_url.hpp"

namespace zelqa::app {
namespace {

// Runs `fn` on the budget under its lock and gives its result; without a registered state there is
// no budget yet and `fallback` is the answer.
template <class Fn, class Result>
Result with_budget(const AppServices& services, Result fallback, Fn fn) {
    auto state = services.state();
    if (!state) return fallback;
    std::lock_guard lock(state->auto_returns_mutex);
    return fn(state->auto_returns);
}

// The same for a change that gives nothing back.
template <class Fn>
void change_budget(const AppServices& services, Fn fn) {
    if (auto state = services.state()) {
        std::lock_guard lock(state->auto_returns_mutex);
        fn(state->auto_returns);
    }
}

} // namespace

void return_automatically(const AppServices& services, const base::Url& origin,
                          std::optional<std::uint64_t> since) {
    const auto now = std::chrono::steady_clock::now();
    // Checking and counting happen in one locked step, so two threads cannot both use the last
    // free place. Without a registered state the return is allowed uncounted.
    const bool allowed =
        with_budget(services, true, [now](AutoReturnBudget& budget) { return budget.take(now); });
    if (!allowed) return stop_automatic_returns(services, since);
    navigate_main_window(services, origin, since);
}

// Only a snapshot: another thread may use up the budget right after the lock is released, so
// `take` still decides in return_automatically.
bool automatic_return_allowed(const AppServices& services) {
    const auto now = std::chrono::steady_clock::now();
    return with_budget(services, true,
                       [now](const AutoReturnBudget& budget) { return !budget.spent(now); });
}

void note_automatic_reason(const AppServices& services, std::string reason) {
    change_budget(services,
                  [&reason](AutoReturnBudget& budget) { budget.note_reason(std::move(reason)); });
}

void stop_automatic_returns(const AppServices& services, std::optional<std::uint64_t> since) {
    // The lambda returns the optional by value, so the text is copied under the lock and stays
    // valid after it.
    const auto reason =
        with_budget(services, std::optional<std::string>(), [](const AutoReturnBudget& budget) {
            return budget.last_reason();
        }).value_or(std::string(DEFAULT_STOP_REASON));
    log_line("the workspace was opened again " + std::to_string(AUTO_RETURN_LIMIT) +
             " times within a minute; automatic returns stop until the user tries again (" +
             reason + ")");
    navigate_main_window(
        services, offline_shell_url(OfflinePageMode::Normal, reason, FirstCheck::Paused), since);
}

void reset_automatic_returns(const AppServices& services) {
    change_budget(services, [](AutoReturnBudget& budget) { budget.reset(); });
}

void show_failed_load(const AppServices& services, std::string reason) {
    // Noted before the check because stop_automatic_returns reads the reason back from the budget.
    // It is passed as a copy, since the countdown page below needs it too. A failed load itself
    // uses up nothing.
    note_automatic_reason(services, reason);
    if (!automatic_return_allowed(services)) return stop_automatic_returns(services);
    navigate_main_window(
        services, offline_shell_url(OfflinePageMode::Normal, reason, FirstCheck::AfterCountdown));
}

} // namespace zelqa::app
