#include "shell/gtk/instance_service.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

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

TEST(InstanceService, NoSessionBusMeansNoService) {
    test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zelqa-test-bus");
    EXPECT_FALSE(InstanceService::connect(NAME, PATH, [](auto, auto) {}));
}

} // namespace
} // namespace zelqa::shell
