#pragma once
// How often a window's main frame has been sent somewhere, by the program or by the page itself. A
// check that waits for the network takes the count when it starts and navigates only while the
// count is unchanged, so that its late answer never undoes a newer navigation.
#include <atomic>
#include <cstdint>

namespace zelqa::shell {

class NavigationCount {
public:
    // Any thread.
    [[nodiscard]] std::uint64_t now() const { return count_.load(); }

    // Any thread: the program asks for a navigation. Counted at the request, so that a check
    // started after it (before the GUI thread gets to the load) does not count it as newer.
    void program_navigation() { count_.fetch_add(1); }
    // GUI thread: a navigation on condition that nothing has moved the count from `since`; true
    // when it holds, and the navigation is then counted.
    bool program_navigation_since(std::uint64_t since) {
        return count_.compare_exchange_strong(since, since + 1);
    }
    // GUI thread, right before the program's own load begins: its start is already counted.
    void own_load_begins() { own_load_pending_ = true; }
    // GUI thread: the main frame started a load (a redirect within it starts none). A load the page
    // started itself is counted; the program's own is not counted twice.
    void load_started() {
        if (own_load_pending_) {
            own_load_pending_ = false;
            return;
        }
        count_.fetch_add(1);
    }

private:
    std::atomic<std::uint64_t> count_{0};
    bool own_load_pending_ = false; // GUI thread only
};

} // namespace zelqa::shell
