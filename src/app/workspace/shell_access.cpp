#include "app/workspace/shell_access.hpp"

#include "app/window/main_window.hpp"
#include "shell/app.hpp"
#include "app/shell_state.hpp"

namespace zelqa::app {

ShellAccess shell_access(const shell::App& app) {
    ShellAccess shell;
    if (auto state = app.state<ShellState>()) shell.origin = state->origin;
    shell.config_dir = app.config_dir();
    // The application lives until the process ends, so the lookup may keep a reference to it.
    shell.main_window = [&app] { return main_window(app); };
    return shell;
}

base::Url current_origin(const ShellState* state) {
    // Before the setup step registers the state there is no shared value yet.
    if (!state) return default_origin();
    return state->origin.get();
}

base::Url current_origin(const shell::App& app) { return current_origin(app.state<ShellState>().get()); }

base::Url current_origin(const ShellAccess& shell) {
    return shell.origin ? shell.origin->get() : default_origin();
}

void navigate_main_window(const ShellAccess& shell, const base::Url& url) {
    if (!shell.main_window) return;
    if (auto window = shell.main_window()) window->navigate(url.href());
}

} // namespace zelqa::app
