#include "app/setup.hpp"

#include <nlohmann/json.hpp>

#include <thread>

#include "app/app_services.hpp"
#include "app/downloads/download_handler.hpp"
#include "app/links/deep_links.hpp"
#include "app/log.hpp"
#include "app/shell_state.hpp"
#include "app/tray/tray.hpp"
#include "app/update/update_flow.hpp"
#include "app/window/bridge_script.hpp"
#include "app/window/environment.hpp"
#include "app/window/main_window.hpp"
#include "app/window/navigation.hpp"
#include "app/workspace/origin.hpp"
#include "app/workspace/route_task.hpp"
#include "app/workspace/workspace_file.hpp"
#include "base/updater/package_file.hpp"
#include "shell/deep_link.hpp"
#include "shell/global_shortcut.hpp"

namespace zelqa::app {

std::expected<void, std::string> setup_shell(shell::App& app) {
    // The saved origin, else the default, shared with the two policies.
    auto origin_url = load_workspace_origin(app.config_dir()).value_or(default_origin());
    SharedOrigin origin = make_shared_origin(origin_url);
    SharedOrigin navigation_origin = origin;
    SharedOrigin new_window_origin = origin;

    const bool no_hotkeys = is_wayland_or_headless();

    auto options = main_window_options(origin_url.href());
    options.top_frame_script = main_window_bridge_script(origin_url);
    // One gate for pop-ups and sign-in hand-overs: an action lets one request of either through.
    auto gate = std::make_shared<PopupGate>();
    options.on_navigation = [&app, navigation_origin,
                             gate](const shell::NavigationRequest& request) {
        return on_navigation(app, navigation_origin, *gate, request);
    };
    options.on_new_window = [&app, new_window_origin,
                             gate](const shell::NewWindowRequest& request) {
        return on_new_window(app, new_window_origin, *gate, request);
    };
    options.on_print = [gate = std::make_shared<PopupGate>()](const shell::PrintRequest& request) {
        return on_print(*gate, request);
    };
    auto reservations = std::make_shared<DownloadReservations>();
    options.on_download_requested = [&app, reservations](const shell::DownloadRequested& event) {
        return on_download_requested(app, *reservations, event);
    };
    options.on_download_finished = [&app, reservations](const shell::DownloadFinished& event) {
        on_download_finished(app, *reservations, event);
    };
    options.on_web_process_terminated = [&app](const std::string& reason) {
        on_web_process_terminated(app, reason);
    };
    options.on_load_failed = [&app](const shell::LoadFailure& failure) {
        return on_load_failed(app, failure);
    };
    auto window = app.create_window(std::move(options));
    if (!window) return std::unexpected(window.error());
    std::weak_ptr<shell::Window> weak_window = *window;
    (*window)->on_event([weak_window](shell::WindowEvent& event) {
        if (auto w = weak_window.lock()) on_main_window_event(*w, event);
    });

    auto tray = build_tray(app, no_hotkeys);
    if (!tray) return std::unexpected(tray.error());

    // Registered only after every step that can fail; an earlier record stays.
    auto state = std::make_shared<ShellState>();
    state->origin = origin;
    state->update_menu_item = tray->check_updates_item;
    app.manage(std::move(state));

    if (no_hotkeys) {
        log_line(
            "global shortcut skipped: Linux Wayland/headless sessions do not support X11 global "
            "hotkeys");
    } else if (auto* shortcut = app.component<shell::GlobalShortcut>()) {
        auto registered = shortcut->register_shortcut(shell::Hotkey::alt_shift_space(),
                                                      [&app] { toggle_main_window(app); });
        if (!registered) log_line("global shortcut registration skipped: " + registered.error());
    }

    // The launch's links are routed only now that the state holds the origin they are checked
    // against, and before those that later launches handed over meanwhile.
    std::vector<base::Url> launch_links;
    if (auto* deep_link = app.component<shell::DeepLink>()) {
        if (auto registered = deep_link->register_all(); !registered) {
            log_line("runtime deep-link registration skipped: " + registered.error());
        }
        deep_link->on_open_url(
            [&app](const std::string& payload) { on_deep_link_event(app, payload); });
        if (auto links = deep_link->launch_urls(); links) launch_links = std::move(*links);
    }
    route_launch_and_early_links(app, std::move(launch_links));

    AppServices services = app_services(app);
    start_route_task(RouteTask{services, false});

    try {
        std::thread([services = std::move(services)]() mutable {
            // Packages that earlier runs left half downloaded (killed, or the machine went down),
            // looked for off the GUI thread: the program's folder may be /usr/bin. A package that
            // another session's copy is downloading is locked, and stays.
            if (auto target = services.install_target())
                base::remove_leftover_packages(target->path);
            delayed_update_check(std::move(services));
        }).detach();
    } catch (const std::system_error&) {
        base::fatal("failed to spawn thread");
    }
    return {};
}

} // namespace zelqa::app
