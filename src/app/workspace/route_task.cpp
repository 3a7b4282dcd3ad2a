#include "app/workspace/route_task.hpp"

#include <string>
#include <utility>

#include "app/workspace/auto_return.hpp"
#include "app/workspace/current_origin.hpp"
#include "app/workspace/offline_page_url.hpp"
#include "app/workspace/probe.hpp"
#include "shell/runtime.hpp"

namespace zelqa::app {

void start_route_task(RouteTask task) { spawn_route_task(std::move(task)); }

void spawn_route_task(RouteTask task) {
    task.since = main_window_navigations(task.services);
    shell::runtime::spawn_probe([task = std::move(task)] { route_workspace(task); });
}

void route_workspace(const RouteTask& task) {
    // Read once: a change of the origin while the probe runs does not affect this run.
    const base::Url origin = current_origin(task.services);
    const ProbeResult result = probe_workspace(origin, PROBE_TIMEOUT);
    if (result.reachable) {
        if (!task.navigate_when_reachable) return;
        if (task.automatic) return return_automatically(task.services, origin, task.since);
        navigate_main_window(task.services, origin, task.since);
        return;
    }
    // Unreachable sends the window to the offline page whatever the flag says, unless a link, the
    // user or the page has navigated it meanwhile: that newer action stays.
    const std::string reason = result.reason.value_or(std::string(DEFAULT_UNREACHABLE_REASON));
    navigate_main_window(task.services, offline_shell_url(OfflinePageMode::Normal, reason),
                         task.since);
}

} // namespace zelqa::app
