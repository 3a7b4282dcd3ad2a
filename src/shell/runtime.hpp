#pragma once
// The async runtime: worker threads, created on first use, running detached tasks.
#include <chrono>
#include <functional>

namespace zelqa::shell::runtime {

// Ordinary tasks (the update task, whose download can run for minutes) share this many workers and
// queue when all are busy.
inline constexpr unsigned WORKER_COUNT = 8;
// A probe worker left without work for this long ends; one that gets work sooner is reused.
inline constexpr std::chrono::seconds PROBE_WORKER_LINGER{30};

void spawn(std::function<void()> task);

// For tasks that answer within a probe's time limit (the probe page commands, the route task): each
// starts at once, on an idle probe worker or on a new one, never behind other work.
void spawn_probe(std::function<void()> task);

} // namespace zelqa::shell::runtime
