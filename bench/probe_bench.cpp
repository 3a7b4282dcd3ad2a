// Answer times of probe page commands sent all at once against a server that accepts and never
// answers, while ordinary runtime work (the update download's stand-in) holds workers: every answer
// should come at the probe's own time limit, none queued behind other work or other probes.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "app/workspace/page_commands.hpp"
#include "app/workspace/probe.hpp"
#include "shell/runtime.hpp"
#include "support/workspace_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Shared by main, the probe callbacks and the held workers through a shared_ptr, so a callback
// that fires after main's wait has timed out still finds live memory. The plain fields are read
// and written only under mutex.
struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<double> seconds;
    int timed_out = 0;
    bool release_held = false;
};

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const int held = argc > 2 ? std::max(0, std::atoi(argv[2])) : 1;
    // Ten percent of slack over the limit: a limit of 5 s would count answers up to 5.5 s as in
    // time.
    const double bound = std::chrono::duration<double>(zelqa::app::PROBE_TIMEOUT).count() * 1.1;
    const zelqa::test::SilentListener silent;
    const std::string origin = "http://127.0.0.1:" + std::to_string(silent.port());
    auto answers = std::make_shared<Answers>();

    // Workers held for the whole run, as the update download holds one while it runs.
    for (int i = 0; i < held; ++i) {
        zelqa::shell::runtime::spawn([answers] {
            std::unique_lock lock(answers->mutex);
            answers->changed.wait(lock, [&] { return answers->release_held; });
        });
    }

    const zelqa::app::AppServices services;
    // One start shared by all probes, so the time spent sending the earlier ones counts in the
    // later answers too.
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        zelqa::shell::Responder responder([answers, start](bool ok, std::string payload) {
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::lock_guard lock(answers->mutex);
            answers->seconds.push_back(seconds);
            // The time limit is counted only when it comes back as a successful reply with this
            // text in its payload; a reply with ok false is timed above but not counted here.
            if (ok && payload.find("Connection timed out") != std::string::npos)
                ++answers->timed_out;
            // Held workers and main wait on the same condition variable, so notify_one could wake
            // a worker, which would go back to sleep while main missed the last answer.
            answers->changed.notify_all();
        });
        zelqa::app::dispatch_page_command(services, {std::string(zelqa::app::PROBE_WORKSPACE_URL),
                                                     {{"url", origin}},
                                                     "zelqa-shell://localhost/index.html",
                                                     "main",
                                                     std::move(responder),
                                                     "zelqa-shell://localhost/index.html"});
    }

    std::unique_lock lock(answers->mutex);
    const bool all = answers->changed.wait_for(lock, std::chrono::seconds(60), [&] {
        return static_cast<int>(answers->seconds.size()) == count;
    });
    answers->release_held = true;
    answers->changed.notify_all();
    // Copied under the lock, so an answer that arrives late cannot change the vector while it is
    // sorted and printed.
    auto seconds = answers->seconds;
    const int timed_out = answers->timed_out;
    lock.unlock();

    std::printf(
        "probe commands: %d at once against a silent server, %d ordinary worker(s) held, limit "
        "%.1f s\n",
        count, held, std::chrono::duration<double>(zelqa::app::PROBE_TIMEOUT).count());
    if (seconds.empty()) {
        std::printf("no answer within 60 s\n");
        return 1;
    }
    std::sort(seconds.begin(), seconds.end());
    const auto within =
        std::count_if(seconds.begin(), seconds.end(), [&](double s) { return s <= bound; });
    std::printf("answered: %zu of %d, \"Connection timed out\": %d, within %.1f s: %td\n",
                seconds.size(), count, timed_out, bound, within);
    // For an even number of answers this median is the upper of the two middle ones: with 20 it is
    // index 10, the eleventh smallest.
    std::printf("answer after sending: min %.3f s, median %.3f s, max %.3f s\n", seconds.front(),
                seconds[seconds.size() / 2], seconds.back());
    return all ? 0 : 1;
}
