#include "shell_access.hpp"

#include "main_window.hpp"
#include "platform/app.hpp"
#include "shell_state.hpp"

namespace zelqa {

ShellAccess shell_access(const platform::App& app) {
    ShellAccess shell;
    if (auto state = app.state<ShellState>()) shell.origin = state->origin;
    shell.config_dir = app.config_dir();
    // The application lives until the process ends, so the lookup may keep a reference to it.
    shell.main_window = [&app] { return main_window(app); };
    return shell;
}

platform::Url current_origin(const ShellAccess& shell) {
    return shell.origin ? shell.origin->get() : default_origin();
}

void navigate_main_window(const ShellAccess& shell, const platform::Url& url) {
    if (!shell.main_window) return;
    if (auto window = shell.main_window()) window->navigate(url.href());
}

} // namespace zelqa
