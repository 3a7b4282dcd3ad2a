// Completion times of many probes started at once against a server that accepts and never
// answers: every probe should end at its own time limit, none queued behind another.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "probe.hpp"
#include "support/workspace_server.hpp"

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const zelqa::test::SilentListener silent;
    const auto origin = zelqa::platform::Url::parse("http://127.0.0.1:" + std::to_string(silent.port()));
    if (!origin) {
        std::fprintf(stderr, "cannot parse the listener's address\n");
        return 1;
    }

    std::vector<double> seconds(static_cast<std::size_t>(count));
    std::vector<std::thread> threads;
    std::vector<char> outcome(static_cast<std::size_t>(count));
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            const auto result = zelqa::probe_workspace(*origin, zelqa::PROBE_TIMEOUT);
            seconds[static_cast<std::size_t>(i)] = std::chrono::duration<double>(Clock::now() - start).count();
            outcome[static_cast<std::size_t>(i)] = result.reason == "Connection timed out" ? 1 : 0;
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto timed_out = static_cast<int>(std::count(outcome.begin(), outcome.end(), 1));
    std::sort(seconds.begin(), seconds.end());
    std::printf("probes: %d concurrent against a silent server, limit %.1f s\n", count,
                std::chrono::duration<double>(zelqa::PROBE_TIMEOUT).count());
    std::printf("timed out: %d of %d\n", timed_out, count);
    std::printf("completion after start: min %.3f s, median %.3f s, max %.3f s, spread %.3f s\n", seconds.front(),
                seconds[seconds.size() / 2], seconds.back(), seconds.back() - seconds.front());
    return timed_out == count ? 0 : 1;
}
