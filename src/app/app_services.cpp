/*
 * Binds the running application to the callbacks in AppServices and navigates the main window
 * through them. The lambdas that reach the application hold it by reference and do their lookups
 * when called, so it must outlive every copy of the services. The configuration directory is
 * instead copied once, when the value is built.
 */
#include "app/app_services.hpp"

#include "app/notify.hpp"
#include "app/shell_state.hpp"
#include "app/window/main_window.hpp"
#include "app/workspace/origin.hpp"
#include "base/sys/fatal.hpp"
#include "shell/app.hpp"
#include "shell/updater_component.hpp"

namespace zelqa::app {

AppServices app_services(shell::App& app) {
    AppServices services;
    services.find_state = [&app] { return app.state<ShellState>(); };
    services.config_dir = app.config_dir();
    services.main_window = [&app] { return main_window(app); };
    services.build_updater = [&app](std::chrono::milliseconds timeout) {
        auto* component = app.component<shell::UpdaterComponent>();
        if (!component) base::fatal("the updater component is not registered");
        return component->build(timeout);
    };
    services.install_target = [] { return base::default_install_target(); };
    services.notify = [&app](std::string_view title, std::string_view body) {
        notify(app, title, body);
    };
    services.restart = [&app] { app.restart(); };
    return services;
}

std::uint64_t main_window_navigations(const AppServices& services) {
    auto window = services.window();
    return window ? window->navigation_count() : 0;
}

void navigate_main_window(const AppServices& services, const base::Url& url,
                          std::optional<std::uint64_t> since) {
    auto window = services.window();
    if (!window) return;
    // A count of 0 is still a value and takes the conditional path; only an absent one navigates
    // regardless of what happened since.
    if (since) {
        window->navigate_unless_moved(url.href(), *since);
    } else {
        window->navigate(url.href());
    }
}

} // namespace zelqa::app
