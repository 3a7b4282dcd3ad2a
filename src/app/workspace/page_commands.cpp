#include "app/workspace/page_commands.hpp"

#include <nlohmann/json.hpp>

#include <utility>

#include "app/shell_state.hpp"
#include "app/window/bridge_script.hpp"
#include "app/workspace/auto_return.hpp"
#include "app/workspace/current_origin.hpp"
#include "app/workspace/origin.hpp"
#include "app/workspace/probe.hpp"
#include "app/workspace/workspace_file.hpp"
#include "base/sys/fatal.hpp"
#include "base/text/ascii_case.hpp"
#include "shell/app.hpp"
#include "shell/runtime.hpp"

namespace zelqa::app {
namespace {

constexpr std::string_view SHELL_STATE_NAME = "ShellState";

void get_workspace_config(const AppServices& services, const shell::CommandRequest& request) {
    auto state = services.state();
    if (!state)
        return request.responder.reject(shell::missing_state_text(request, SHELL_STATE_NAME));
    request.responder.resolve_json_text(workspace_config_json(state->origin.get()));
}

void set_workspace_config(const AppServices& services, const shell::CommandRequest& request) {
    const auto& responder = request.responder;
    auto state = services.state();
    if (!state) return responder.reject(shell::missing_state_text(request, SHELL_STATE_NAME));
    auto url = shell::string_arg(request, "url");
    if (!url) return responder.reject(url.error());
    auto origin = normalize_workspace_url(*url);
    if (!origin) return responder.reject(std::string(INVALID_WORKSPACE_ORIGIN_TEXT));
    // The running origin changes only once the file holds the new one.
    if (auto saved = save_workspace_origin(services.config_dir, *origin); !saved)
        return responder.reject(saved.error());
    state->origin.set(*origin);
    // The window's next document routes links by the new origin, as after a start with it.
    if (auto window = services.window())
        window->set_top_frame_script(main_window_bridge_script(*origin));
    // A new server is the user's try: the count of automatic returns starts afresh.
    reset_automatic_returns(services);
    responder.resolve_json_text(workspace_config_json(*origin));
}

void probe_workspace_url(const shell::CommandRequest& request) {
    auto url = shell::string_arg(request, "url");
    if (!url) return request.responder.reject(url.error());
    auto origin = normalize_workspace_url(*url);
    if (!origin) return request.responder.reject(std::string(INVALID_PROBE_URL_TEXT));
    request.responder.resolve_json_text(
        probe_result_to_json(probe_workspace(*origin, PROBE_TIMEOUT)));
}

// `since`: the main window's navigation count when the page asked.
void open_workspace(const AppServices& services, const shell::CommandRequest& request,
                    std::uint64_t since) {
    // The page sends {"manual":true} for "Connect now" and for "Auto-reconnect" turned on; its
    // automatic checks send nothing. Only the local offline page may call this command, so a
    // workspace page cannot claim to be the user.
    const auto manual = request.args.find("manual");
    const bool by_user = manual != request.args.end() && *manual == true;
    if (by_user) reset_automatic_returns(services);
    const base::Url origin = current_origin(services);
    ProbeResult result = probe_workspace(origin, PROBE_TIMEOUT);
    // A server saved while the probe ran is not the one that answered: the page checks it anew.
    if (result.reachable && current_origin(services) == origin) {
        if (by_user) {
            navigate_main_window(services, origin, since);
        } else {
            return_automatically(services, origin, since);
        }
    }
    request.responder.resolve_json_text(probe_result_to_json(std::move(result)));
}

} // namespace

std::string workspace_config_json(const base::Url& origin) {
    nlohmann::ordered_json config;
    config["origin"] = origin_text(origin);
    config["defaultOrigin"] = DEFAULT_WORKSPACE_ORIGIN;
    config["isCustom"] = !base::ascii_equal_ci(origin_text(origin), DEFAULT_WORKSPACE_ORIGIN);
    return config.dump();
}

bool dispatch_command(shell::CommandRequest request) {
    // Requests reach this handler only through App::handle_command, which names itself in them.
    if (request.app == nullptr) base::fatal("page command without an application");
    const AppServices services = app_services(*request.app);
    return dispatch_page_command(services, std::move(request));
}

bool dispatch_page_command(const AppServices& services, shell::CommandRequest request) {
    const std::string_view name = request.command;
    if (name == GET_WORKSPACE_CONFIG) {
        get_workspace_config(services, request);
    } else if (name == SET_WORKSPACE_CONFIG) {
        set_workspace_config(services, request);
    } else if (name == PROBE_WORKSPACE_URL) {
        // The network is never waited for on the GUI thread.
        shell::runtime::spawn_probe(
            [request = std::move(request)] { probe_workspace_url(request); });
    } else if (name == OPEN_WORKSPACE) {
        shell::runtime::spawn_probe(
            [services, request = std::move(request), since = main_window_navigations(services)] {
                open_workspace(services, request, since);
            });
    } else {
        return false;
    }
    return true;
}

} // namespace zelqa::app
