#pragma once
// How often the main window may go back to the workspace on its own. Without a bound, a page that
// always fails to load, or takes its web process down each time, would be reloaded forever.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zelqa::app {

inline constexpr std::size_t AUTO_RETURN_LIMIT = 3;
inline constexpr std::chrono::seconds AUTO_RETURN_WINDOW{60};

class AutoReturnBudget {
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Counts one automatic return at `now`. False, counting nothing, when AUTO_RETURN_LIMIT returns
    // already lie within the AUTO_RETURN_WINDOW that ends at `now`.
    bool take(TimePoint now);
    // True when take(now) would refuse.
    [[nodiscard]] bool spent(TimePoint now) const;
    // A user's try: the count starts afresh and the reason is forgotten.
    void reset();

    // Why the window last left the workspace on its own; the offline page shows it once the budget
    // refuses.
    void note_reason(std::string reason) { reason_ = std::move(reason); }
    [[nodiscard]] const std::optional<std::string>& last_reason() const { return reason_; }

private:
    // The counted returns still within the window, oldest first; never more than the limit.
    std::vector<TimePoint> returns_;
    std::optional<std::string> reason_;
};

} // namespace zelqa::app
