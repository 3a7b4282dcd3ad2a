#include "shell/gtk/dbus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/process.hpp"

namespace zelqa::shell {
namespace {

using namespace std::chrono_literals;

guint references(GDBusConnection* connection) { return G_OBJECT(connection)->ref_count; }

// Runs the default main context, where GIO reports a closed connection, until `done` holds or the
// time is up.
template <typename Done>
bool iterate_until(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The process's connection is made once, so the whole story is one case: on a bus of the test's
// own, which then goes away.
TEST(SharedSessionBus, OneConnectionForEveryUserThatOutlivesTheBus) {
    test::Subprocess daemon(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
    auto address = daemon.read_line(10s);
    ASSERT_TRUE(address && !address->empty()) << "dbus-daemon did not start: " << daemon.output();
    test::ScopedEnv bus_address("DBUS_SESSION_BUS_ADDRESS", *address);

    auto first = shared_session_bus();
    ASSERT_TRUE(first);
    EXPECT_FALSE(g_dbus_connection_get_exit_on_close(first.get()));
    // A library that asks GIO for the bus gets the same connection.
    GObjectPtr<GDBusConnection> library(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    EXPECT_EQ(library.get(), first.get());

    // Every caller holds a reference of its own, and gives back only that.
    const guint held = references(first.get());
    {
        auto second = shared_session_bus();
        EXPECT_EQ(second.get(), first.get());
        EXPECT_EQ(references(first.get()), held + 1);
    }
    EXPECT_EQ(references(first.get()), held);

    GDBusConnection* const connection = first.get();
    library = {};
    first = {};
    daemon.stop();
    ASSERT_TRUE(iterate_until([&] { return g_dbus_connection_is_closed(connection); }, 10s));
    // Closing did not end this process, and nobody gets a new connection that would.
    (void)iterate_until([] { return false; }, 200ms);
    auto after = shared_session_bus();
    EXPECT_EQ(after.get(), connection);
    GObjectPtr<GDBusConnection> again(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    EXPECT_EQ(again.get(), connection);
}

} // namespace
} // namespace zelqa::shell
