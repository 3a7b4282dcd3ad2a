#include "shell/gtk/instance_service.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <optional>

#include "shell/gtk/dbus.hpp"
#include "support/process.hpp"

namespace zelqa::shell {
namespace {

using namespace std::chrono_literals;

constexpr const char* NAME = "ai.zelqa.test.SingleInstance";
constexpr const char* PATH = "/ai/zelqa/test/SingleInstance";

struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<std::pair<std::vector<std::string>, std::string>> call;

    InstanceService::Handler handler() {
        return [this](std::vector<std::string> args, std::string cwd) {
            std::lock_guard lock(mutex);
            call.emplace(std::move(args), std::move(cwd));
            arrived.notify_all();
        };
    }
    bool wait() {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, 10s, [this] { return call.has_value(); });
    }
};

// A session bus of the test's own for every case.
class InstanceServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        daemon_ = std::make_unique<test::Subprocess>(
            std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"});
        auto address = daemon_->read_line(10s);
        ASSERT_TRUE(address && !address->empty())
            << "dbus-daemon did not start: " << daemon_->output();
        bus_ = std::make_unique<test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", *address);
    }
    void TearDown() override {
        bus_.reset();
        daemon_.reset();
    }

    std::unique_ptr<test::Subprocess> daemon_;
    std::unique_ptr<test::ScopedEnv> bus_;
};

TEST_F(InstanceServiceTest, SecondLaunchReachesTheFirstAndTheNameIsFreeOnceTheFirstIsGone) {
    // Twice over on the same bus: a service that leaked its connection would keep the name for
    // good.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Received received;
        auto first = InstanceService::connect(NAME, PATH, received.handler());
        ASSERT_TRUE(first);
        ASSERT_EQ(first->claim(), InstanceService::Claim::First);

        auto second = InstanceService::connect(
            NAME, PATH, [](auto, auto) { ADD_FAILURE() << "second one served"; });
        ASSERT_TRUE(second);
        ASSERT_EQ(second->claim(), InstanceService::Claim::Second);
        // Bytes that are not UTF-8 arrive replaced, not refused.
        ASSERT_TRUE(second->forward({"zelqa-ai", "zelqa://open?x=1", "bad\xff"}, "/some/dir"));
        ASSERT_TRUE(received.wait());
        EXPECT_EQ(received.call->first,
                  (std::vector<std::string>{"zelqa-ai", "zelqa://open?x=1", "bad\uFFFD"}));
        EXPECT_EQ(received.call->second, "/some/dir");

        second.reset();
        first.reset();
        // Only the bus can free the name now: the first service did not release it.
        auto next = InstanceService::connect(NAME, PATH, [](auto, auto) {});
        ASSERT_TRUE(next);
        EXPECT_EQ(next->claim(), InstanceService::Claim::First);
        next.reset();
    }
}

TEST_F(InstanceServiceTest, ReleasedNameGoesToTheNextLaunch) {
    auto first = InstanceService::connect(NAME, PATH, [](auto, auto) {});
    ASSERT_TRUE(first);
    ASSERT_EQ(first->claim(), InstanceService::Claim::First);
    first->release();
    auto next = InstanceService::connect(NAME, PATH, [](auto, auto) {});
    ASSERT_TRUE(next);
    EXPECT_EQ(next->claim(), InstanceService::Claim::First);
}

TEST_F(InstanceServiceTest, ReleaseDoesNotWaitForTheServiceThread) {
    // The handler may wait for the GUI thread, which is the one that releases at quit.
    std::promise<void> entered;
    std::promise<void> go;
    auto going = go.get_future().share();
    auto first = InstanceService::connect(NAME, PATH, [&](auto, auto) {
        entered.set_value();
        going.wait_for(15s);
    });
    ASSERT_TRUE(first);
    ASSERT_EQ(first->claim(), InstanceService::Claim::First);
    auto second = InstanceService::connect(NAME, PATH, [](auto, auto) {});
    ASSERT_TRUE(second);
    ASSERT_EQ(second->claim(), InstanceService::Claim::Second);
    ASSERT_TRUE(second->forward({"zelqa-ai"}, "/"));
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);

    const auto released = test::within(5s, [&] {
        first->release();
        return true;
    });
    go.set_value();
    EXPECT_TRUE(released) << "release waited for the handler";
}

// The lines a service writes for the user.
struct Notices {
    std::mutex mutex;
    std::vector<std::string> lines;

    InstanceService::Notice notice() {
        return [this](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
    }
    std::vector<std::string> seen() {
        std::lock_guard lock(mutex);
        return lines;
    }
};

template <typename Done>
bool eventually(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Long enough for a service that looks for the bus again to have looked more than once.
constexpr auto SEVERAL_RETRIES = InstanceService::RECONNECT_INTERVAL * 5 / 2;
// Bounds a wait for one retry to have happened, with room for a slow (sanitized) build.
constexpr auto WITHIN_RETRIES = std::chrono::milliseconds(InstanceService::RECONNECT_INTERVAL) * 8;

// A session bus at a fixed path that the test ends and starts again there, as a desktop restarts
// its bus.
class RestartingBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string printed;
        daemon_ = start_daemon(address_, &printed);
        // The address as the daemon gives it, with the first daemon's guid, as a desktop exports
        // it.
        bus_ = std::make_unique<test::ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", printed);
    }

    void start() { daemon_ = start_daemon(address_); }
    void stop() { daemon_.reset(); }

    static std::unique_ptr<test::Subprocess> start_daemon(const std::string& address,
                                                          std::string* printed_address = nullptr) {
        auto daemon = std::make_unique<test::Subprocess>(std::vector<std::string>{
            "dbus-daemon", "--session", "--address=" + address, "--nofork", "--print-address=1"});
        auto printed = daemon->read_line(10s);
        if (!printed || printed->empty()) {
            ADD_FAILURE() << "dbus-daemon did not start: " << daemon->output();
            return nullptr;
        }
        if (printed_address) *printed_address = *printed;
        return daemon;
    }

    static GObjectPtr<GDBusConnection> client(const std::string& address) {
        auto opened = open_private_bus(address);
        if (!opened) ADD_FAILURE() << "cannot reach the bus at " << address;
        return opened ? std::move(*opened) : GObjectPtr<GDBusConnection>();
    }

    // The unique name of the name's owner, empty when it has none.
    static std::string owner(GDBusConnection* bus, const char* name) {
        GlibPtr<GVariant> reply(g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "GetNameOwner", g_variant_new("(s)", name), G_VARIANT_TYPE("(s)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
        if (!reply) return "";
        const gchar* unique = nullptr;
        g_variant_get(reply.get(), "(&s)", &unique);
        return unique;
    }

    test::TempDir dir_;
    const std::string path_ = (dir_ / "bus").string();
    const std::string address_ = "unix:path=" + path_;
    std::unique_ptr<test::Subprocess> daemon_;
    std::unique_ptr<test::ScopedEnv> bus_;
};

TEST_F(RestartingBusTest, FirstInstanceServesAgainOnEachRestartAtTheSameAddress) {
    Received received;
    Notices notices;
    auto first = InstanceService::connect(NAME, PATH, received.handler(), notices.notice());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->claim(), InstanceService::Claim::First);

    // Twice: the service watches each new connection as it did the first.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        stop();
        start();
        auto bus = client(address_);
        ASSERT_TRUE(bus);
        ASSERT_TRUE(eventually([&] { return !owner(bus.get(), NAME).empty(); }, WITHIN_RETRIES))
            << "nobody took the name on the restarted bus";

        auto second = InstanceService::connect(
            NAME, PATH, [](auto, auto) { ADD_FAILURE() << "second one served"; });
        ASSERT_TRUE(second);
        ASSERT_EQ(second->claim(), InstanceService::Claim::Second);
        ASSERT_TRUE(second->forward({"zelqa-ai", "zelqa://open/docs"}, "/here"));
        ASSERT_TRUE(received.wait());
        EXPECT_EQ(received.call->first,
                  (std::vector<std::string>{"zelqa-ai", "zelqa://open/docs"}));
        std::lock_guard lock(received.mutex);
        received.call.reset();
    }
    EXPECT_EQ(notices.seen(), std::vector<std::string>{});
    // The connection made again is let go as the first one was.
    first.reset();
    auto bus = client(address_);
    ASSERT_TRUE(bus);
    EXPECT_TRUE(eventually([&] { return owner(bus.get(), NAME).empty(); }, 10s));
}

TEST_F(RestartingBusTest, AnotherCopyThatOwnsTheNameOnTheNewBusKeepsIt) {
    Notices notices;
    auto first = InstanceService::connect(
        NAME, PATH, [](auto, auto) { ADD_FAILURE() << "the first one served"; }, notices.notice());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->claim(), InstanceService::Claim::First);
    stop();

    // The other copy has the name before the bus is at the address the first one knows: the
    // daemon starts elsewhere, and its socket is moved into place once the name is taken.
    const std::string staging = (dir_ / "staging").string();
    daemon_ = start_daemon("unix:path=" + staging);
    ASSERT_TRUE(daemon_);
    auto other = client("unix:path=" + staging);
    ASSERT_TRUE(other);
    Received to_other;
    {
        std::unique_ptr<InstanceService> other_copy;
        {
            test::ScopedEnv other_bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + staging);
            other_copy = InstanceService::connect(NAME, PATH, to_other.handler());
        }
        ASSERT_TRUE(other_copy);
        ASSERT_EQ(other_copy->claim(), InstanceService::Claim::First);
        const std::string other_owner = owner(other.get(), NAME);
        ASSERT_EQ(::rename(staging.c_str(), path_.c_str()), 0) << std::strerror(errno);

        ASSERT_TRUE(eventually([&] { return !notices.seen().empty(); }, WITHIN_RETRIES))
            << "the first one did not say it goes on without the name";
        ASSERT_EQ(notices.seen().size(), 1u);
        EXPECT_NE(notices.seen()[0].find(NAME), std::string::npos) << notices.seen()[0];
        EXPECT_EQ(owner(other.get(), NAME), other_owner);

        // A launch now reaches the copy that owns the name.
        auto launch = InstanceService::connect(NAME, PATH, [](auto, auto) {});
        ASSERT_TRUE(launch);
        ASSERT_EQ(launch->claim(), InstanceService::Claim::Second);
        ASSERT_TRUE(launch->forward({"zelqa-ai"}, "/"));
        ASSERT_TRUE(to_other.wait());
    }
    // The first one gave up for good: the freed name stays free and nothing more is said.
    std::this_thread::sleep_for(SEVERAL_RETRIES);
    EXPECT_EQ(owner(other.get(), NAME), "");
    EXPECT_EQ(notices.seen().size(), 1u);
}

TEST_F(RestartingBusTest, ReleasedNameIsNotTakenBackOnARestartedBus) {
    auto first = InstanceService::connect(NAME, PATH, [](auto, auto) {});
    ASSERT_TRUE(first);
    ASSERT_EQ(first->claim(), InstanceService::Claim::First);
    first->release();
    stop();
    start();
    auto bus = client(address_);
    ASSERT_TRUE(bus);
    std::this_thread::sleep_for(SEVERAL_RETRIES);
    EXPECT_EQ(owner(bus.get(), NAME), "");
}

// Something at the address that is not a bus: it takes each connection and hangs up at once.
class HangingUpListener {
public:
    explicit HangingUpListener(const std::string& path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd_, 16) != 0) {
            throw std::runtime_error("cannot listen at " + path);
        }
        thread_ = std::thread([this] {
            while (!done_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                const int peer = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (peer < 0) continue;
                ++accepted_;
                ::close(peer);
            }
        });
    }
    ~HangingUpListener() {
        done_ = true;
        thread_.join();
        ::close(fd_);
    }
    int accepted() const { return accepted_; }

private:
    int fd_ = -1;
    std::atomic<bool> done_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

TEST_F(RestartingBusTest, LooksForTheGoneBusAtAnIntervalNotInALoop) {
    Notices notices;
    auto first = InstanceService::connect(
        NAME, PATH, [](auto, auto) {}, notices.notice());
    ASSERT_TRUE(first);
    ASSERT_EQ(first->claim(), InstanceService::Claim::First);
    stop();
    std::filesystem::remove(path_);
    int accepted = 0;
    {
        HangingUpListener listener(path_);
        const auto window = InstanceService::RECONNECT_INTERVAL * 3;
        std::this_thread::sleep_for(window);
        accepted = listener.accepted();
    }
    // It does look (the listener sees it), but a loop would have come thousands of times.
    EXPECT_GE(accepted, 1);
    EXPECT_LE(accepted, 6);
    EXPECT_EQ(notices.seen(), std::vector<std::string>{});

    // And once a bus is there again, it is found.
    std::filesystem::remove(path_);
    start();
    auto bus = client(address_);
    ASSERT_TRUE(bus);
    EXPECT_TRUE(eventually([&] { return !owner(bus.get(), NAME).empty(); }, WITHIN_RETRIES));
}

TEST(InstanceService, NoSessionBusMeansNoService) {
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelqa-test-bus");
    EXPECT_FALSE(InstanceService::connect(NAME, PATH, [](auto, auto) {}));
}

} // namespace
} // namespace zelqa::shell
