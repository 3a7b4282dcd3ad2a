#pragma once
// The async runtime: a fixed pool of worker threads, created on first use, running detached tasks.
#include <functional>

namespace zelqa::platform::runtime {

// Probes, the route task and the update task block a worker each; the pool is sized so that several of
// them can wait at once.
inline constexpr unsigned WORKER_COUNT = 8;

void spawn(std::function<void()> task);

} // namespace zelqa::platform::runtime
