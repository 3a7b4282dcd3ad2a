#pragma once
// The route task: probe the workspace origin once and send the main window to the workspace or,
// when it cannot be reached, to the offline page with the reason.
#include <cstdint>
#include <string_view>

#include "app/app_services.hpp"

namespace zelqa::app {

inline constexpr std::string_view DEFAULT_UNREACHABLE_REASON = "unreachable";

struct RouteTask {
    AppServices services;
    // Reachable: navigate to the workspace origin (true) or leave the window where it is (false).
    bool navigate_when_reachable = false;
    // Started on its own (after an ended web process): going back to the workspace counts against
    // the automatic-return budget.
    bool automatic = false;
    // The main window's navigation count when the run was handed over (spawn_route_task takes it):
    // the run navigates only while nothing newer has navigated the window.
    std::uint64_t since = 0;
};

// Starts a run that nobody waits for and returns at once.
void start_route_task(RouteTask task);
// Takes the main window's navigation count, then hands one run to the async runtime.
void spawn_route_task(RouteTask task);
// One run, on the calling thread; blocks for the probe.
void route_workspace(const RouteTask& task);

} // namespace zelqa::app
