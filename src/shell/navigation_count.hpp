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
        loading_ = true;
        main_frame_moved();
    }
    // GUI thread: the main frame's load committed its document, or ended without one.
    void load_settled() { loading_ = false; }
    // GUI thread: an entry was added to the session history. A same-document navigation of the main
    // frame (a followed fragment link, pushState, the program's own fragment) counts as a load
    // does; a load's own entry, added before it commits, was counted at its start, and a
    // sub-frame's entry keeps the main frame's address. replaceState adds none: pages call it on
    // timers and on scroll. True when it was the main frame's same-document navigation.
    bool history_entry_added(bool main_frame_address_changed) {
        if (loading_ || !main_frame_address_changed) return false;
        main_frame_moved();
        return true;
    }
    // GUI thread: the program's own load will not start (the user chose to stay on the page).
    void own_load_dropped() { own_load_pending_ = false; }

private:
    void main_frame_moved() {
        if (own_load_pending_) {
            own_load_pending_ = false;
            return;
        }
        count_.fetch_add(1);
    }

    std::atomic<std::uint64_t> count_{0};
    bool own_load_pending_ = false; // GUI thread only
    bool loading_ = false;          // GUI thread only: between a load's start and its commit
};

} // namespace zelqa::shell
