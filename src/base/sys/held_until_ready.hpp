#pragma once
// Work that arrives, on any thread, before whatever must handle it exists: kept in arrival order
// and handed over once, when it does. One mutex guards the queue and the ready flag; it is held
// only to queue or take an item, never while an item is handled, so nothing ever waits on it for
// long.
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace zelqa::base {

template <typename T>
class HeldUntilReady {
public:
    // Before `release` has finished, keeps `item` (moved from) and returns true; afterwards returns
    // false and leaves it to the caller. The thread inside `release` is not held back: the items it
    // hands over may pass through the same path that holds the others.
    bool hold(T& item) {
        std::lock_guard lock(mutex_);
        if (ready_ || releaser_ == std::this_thread::get_id()) return false;
        items_.push_back(std::move(item));
        return true;
    }

    // Hands `first` and then every held item to `handle`, oldest first, on the calling thread,
    // including items held while this runs. Ready only once none is left, so an item that arrives
    // meanwhile is never handled before the older ones.
    template <typename Handle>
    void release(std::vector<T> first, Handle&& handle) {
        {
            std::lock_guard lock(mutex_);
            releaser_ = std::this_thread::get_id();
            for (auto it = first.rbegin(); it != first.rend(); ++it)
                items_.push_front(std::move(*it));
        }
        for (;;) {
            T item;
            {
                std::lock_guard lock(mutex_);
                if (items_.empty()) {
                    ready_ = true;
                    releaser_ = std::thread::id();
                    return;
                }
                item = std::move(items_.front());
                items_.pop_front();
            }
            handle(std::move(item));
        }
    }

private:
    std::mutex mutex_;
    bool ready_ = false;
    std::thread::id releaser_;
    std::deque<T> items_;
};

} // namespace zelqa::base
