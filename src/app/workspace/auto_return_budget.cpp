/*
 * Keeps a sliding window of return times: each return ages out by itself rather than the count
 * restarting at fixed intervals.
 */
#include "app/workspace/auto_return_budget.hpp"

#include <algorithm>

namespace zelqa::app {

bool AutoReturnBudget::take(TimePoint now) {
    if (spent(now)) return false;
    std::erase_if(returns_, [now](TimePoint at) { return now - at >= AUTO_RETURN_WINDOW; });
    returns_.push_back(now);
    return true;
}

bool AutoReturnBudget::spent(TimePoint now) const {
    // With returns at 0, 10 and 20 s, one at 59 s is refused; at 60 s the first no longer counts
    // and one passes.
    const auto recent = std::count_if(returns_.begin(), returns_.end(), [now](TimePoint at) {
        return now - at < AUTO_RETURN_WINDOW;
    });
    return static_cast<std::size_t>(recent) >= AUTO_RETURN_LIMIT;
}

void AutoReturnBudget::reset() {
    returns_.clear();
    reason_.reset();
}

} // namespace zelqa::app
