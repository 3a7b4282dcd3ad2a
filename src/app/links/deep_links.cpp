/*
 * Brings links from this launch, a second launch and the deep-link event into route_deep_links,
 * which either holds the list or turns its first acceptable link into a navigation of the main
 * window. Holding ends when route_launch_and_early_links runs the release, so that call has to
 * come after the window and the ShellState are in place.
 */
#include "app/links/deep_links.hpp"

#include "app/app_services.hpp"
#include "app/shell_state.hpp"
#include "app/window/main_window.hpp"
#include "app/workspace/auto_return.hpp"
#include "app/workspace/current_origin.hpp"
#include "app/workspace/origin.hpp"
#include "base/sys/held_until_ready.hpp"
#include "shell/deep_link.hpp"

namespace zelqa::app {
namespace {

// Links that arrive before the setup step has made the main window and registered the state they
// are checked against. One application per process, so one queue.
base::HeldUntilReady<std::vector<base::Url>>& early_links() {
    static base::HeldUntilReady<std::vector<base::Url>> links;
    return links;
}

} // namespace

void route_deep_links(shell::App& app, std::vector<base::Url> links) {
    // When hold returns true the list has been kept, and the release callback later brings it back
    // through this same function.
    if (early_links().hold(links)) return;
    const base::Url origin = current_origin(app.state<ShellState>().get());
    auto target = first_deep_link_target(origin, links);
    // A list without an acceptable link changes nothing: the window is neither revealed nor
    // navigated.
    if (!target) return;
    auto window = main_window(app);
    if (!window) return;
    reveal_window(*window);
    reset_automatic_returns(app_services(app));
    window->navigate(target->href());
}

void route_launch_and_early_links(shell::App& app, std::vector<base::Url> launch_links) {
    std::vector<std::vector<base::Url>> first;
    if (!launch_links.empty()) first.push_back(std::move(launch_links));
    early_links().release(std::move(first), [&app](std::vector<base::Url> links) {
        route_deep_links(app, std::move(links));
    });
}

void on_second_instance(shell::App& app, std::vector<std::string> args, std::string /*cwd*/) {
    if (auto* deep_link = app.component<shell::DeepLink>()) deep_link->handle_command_line(args);
    std::vector<base::Url> links;
    for (const auto& arg : args) {
        // Ordinary arguments are dropped here; if no link remains, the second launch only brings
        // the window forward.
        if (auto url = base::Url::parse(arg); url && has_app_scheme(*url))
            links.push_back(std::move(*url));
    }
    if (!links.empty()) {
        route_deep_links(app, std::move(links));
        return;
    }
    if (auto window = main_window(app)) reveal_window(*window);
}

void on_deep_link_event(shell::App& app, const std::string& payload) {
    if (auto links = parse_deep_link_payload(payload)) route_deep_links(app, std::move(*links));
}

} // namespace zelqa::app
