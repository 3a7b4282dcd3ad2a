#include "app/workspace/route_task.hpp"

#include <string>
#include <utility>

#include "app/workspace/offline_page_url.hpp"
#include "shell/runtime.hpp"
#include "app/workspace/probe.hpp"

namespace zelqa::app {

void start_route_task(shell::App& app, bool navigate_when_reachable) {
    spawn_route_task(RouteTask{shell_access(app), navigate_when_reachable});
}

void spawn_route_task(RouteTask task) {
    shell::runtime::spawn_probe([task = std::move(task)] { route_workspace(task); });
}

void route_workspace(const RouteTask& task) {
    // Read once: a change of the origin while the probe runs does not affect this run.
    const base::Url origin = current_origin(task.shell);
    const ProbeResult result = probe_workspace(origin, PROBE_TIMEOUT);
    if (result.reachable) {
        if (task.navigate_when_reachable) navigate_main_window(task.shell, origin);
        return;
    }
    // Unreachable sends the window to the offline page whatever the flag says.
    const std::string reason = result.reason.value_or(std::string(DEFAULT_UNREACHABLE_REASON));
    navigate_main_window(task.shell, offline_shell_url(ShellMode::Normal, reason));
}

} // namespace zelqa::app
