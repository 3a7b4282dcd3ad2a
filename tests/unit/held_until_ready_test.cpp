/*
 * Checks the handover from holding items to handling them directly. Until release has finished,
 * hold keeps items from other threads and returns true; after that it returns false and the caller
 * handles the item itself. Release passes on its own first items, then the held ones in order,
 * including those that arrive meanwhile.
 */
#include "base/sys/held_until_ready.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace zelqa::base {
namespace {

TEST(HeldUntilReadyTest, HandsOverFirstThenHeldInOrderThenHoldsNothing) {
    HeldUntilReady<std::string> held;
    for (std::string item : {"a", "b"}) EXPECT_TRUE(held.hold(item));

    std::vector<std::string> handled;
    bool late_held = false;
    bool own_held = true;
    held.release({"launch"}, [&](std::string item) {
        if (item == "launch") {
            // Another thread's item, while the release runs: held, and handled after the older
            // ones. The thread is not kept waiting.
            std::thread([&] {
                std::string late = "late";
                late_held = held.hold(late);
            }).join();
            // The releasing thread's own items pass.
            std::string own = "own";
            // Refused although the release is still running: the handler's own thread has to deal
            // with its item itself.
            own_held = held.hold(own);
        }
        handled.push_back(std::move(item));
    });
    EXPECT_TRUE(late_held);
    EXPECT_FALSE(own_held);
    EXPECT_EQ(handled, (std::vector<std::string>{"launch", "a", "b", "late"}));

    std::string after = "after";
    EXPECT_FALSE(held.hold(after));
    // A refused item must be left intact, since the caller goes on to use it, as the producer in
    // the next test does.
    EXPECT_EQ(after, "after");
}

TEST(HeldUntilReadyTest, ItemsRacingTheReleaseAreHandledOnceEachInOrder) {
    constexpr int COUNT = 20000;
    for (int round = 0; round < 20; ++round) {
        HeldUntilReady<int> held;
        std::mutex mutex;
        std::vector<int> handled;
        // Called by the releasing thread and, once hold refuses, by the producer, hence the lock.
        const auto handle = [&](int item) {
            std::lock_guard lock(mutex);
            handled.push_back(item);
        };
        std::atomic<int> produced = 0;
        std::thread producer([&] {
            for (int i = 0; i < COUNT; ++i) {
                int item = i;
                if (!held.hold(item)) handle(item);
                produced = i + 1;
            }
        });
        // A part is held before the release; the rest races it.
        while (produced < COUNT / 4) std::this_thread::yield();
        held.release({}, handle);
        producer.join();
        std::vector<int> expected(COUNT);
        std::iota(expected.begin(), expected.end(), 0);
        // Comparing with 0 to 19999 in sequence catches a lost, doubled or reordered item alike.
        ASSERT_EQ(handled, expected) << "round " << round;
    }
}

} // namespace
} // namespace zelqa::base
