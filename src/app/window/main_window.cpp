/*
 * Carries out the main window's policies when the web engine asks or reports something. A
 * navigation or new-window request first gets a pure decision from navigation.cpp; if that points
 * to the system browser, the PopupGate has the last word before anything is opened. Print requests
 * go to a gate directly. The gate remembers used clicks and earlier refusals, so callers must pass
 * the same object from one request to the next. Failed loads and an ended web process lead to the
 * offline page or back to the workspace.
 */
#include "app/window/main_window.hpp"

#include <string>

#include "app/log.hpp"
#include "app/window/load_failure.hpp"
#include "app/workspace/auto_return.hpp"
#include "app/workspace/current_origin.hpp"
#include "app/workspace/route_task.hpp"
#include "shell/opener.hpp"

namespace zelqa::app {

std::shared_ptr<shell::Window> main_window(const shell::App& app) {
    return app.window(MAIN_WINDOW_LABEL);
}

void reveal_window(shell::Window& window) {
    window.unminimize();
    window.show();
    // Focus comes last, since a window that is still hidden or minimised cannot take it.
    window.set_focus();
}

void on_main_window_event(shell::Window& window, shell::WindowEvent& event) {
    if (event.kind() != shell::WindowEventKind::CloseRequested) return;
    // Without this the close would go ahead; a window that is only hidden can be brought back by
    // reveal_window.
    event.prevent_close();
    window.hide();
}

void on_web_process_terminated(shell::App& app, std::string_view reason) {
    const AppServices services = app_services(app);
    // Noted before the budget check, so the reason is on record whether a return is started or
    // automatic returns are stopped.
    note_automatic_reason(services, "The workspace's web process " + std::string(reason));
    if (!automatic_return_allowed(services)) return stop_automatic_returns(services);
    log_line("web process " + std::string(reason) + ": loading the workspace again");
    start_route_task(
        RouteTask{.services = services, .navigate_when_reachable = true, .automatic = true});
}

bool on_load_failed(shell::App& app, const shell::LoadFailure& failure) {
    const AppServices services = app_services(app);
    // Judged against the origin current at this moment, so an ordinary failure that arrives late
    // from a workspace left meanwhile gives no reason.
    auto reason = failed_load_reason(failure, current_origin(services));
    if (!reason) return false;
    show_failed_load(services, std::move(*reason));
    return true;
}

shell::WindowOptions main_window_options(std::string url) {
    shell::WindowOptions options;
    options.label = std::string(MAIN_WINDOW_LABEL);
    options.url = std::move(url);
    options.title = std::string(MAIN_WINDOW_TITLE);
    options.width = MAIN_WINDOW_WIDTH;
    options.height = MAIN_WINDOW_HEIGHT;
    options.min_width = MAIN_WINDOW_MIN_WIDTH;
    options.min_height = MAIN_WINDOW_MIN_HEIGHT;
    options.resizable = true;
    options.background = MAIN_WINDOW_BACKGROUND;
    return options;
}

namespace {

void report_refusal(PopupVerdict verdict, std::string_view what) {
    // Pass and Refuse end here, so callers can hand over any verdict without checking it first.
    if (verdict != PopupVerdict::RefuseAndReport) return;
    log_line("refused a page's " + std::string(what) +
             " without a click or key press; further ones in this burst are refused silently");
}

} // namespace

bool on_navigation(shell::App&, const SharedOrigin& origin, PopupGate& gate,
                   const shell::NavigationRequest& request) {
    const auto decision = decide_navigation(request.url, origin);
    if (decision.action == NavigationAction::CancelAndOpenInBrowser) {
        const auto verdict =
            gate.admit_hand_over(HandOver{request.user_gesture, request.last_user_action,
                                          request.program_load, request.window_visible},
                                 UserActionClock::now());
        if (verdict == PopupVerdict::Pass) shell::open_in_browser(decision.url);
        report_refusal(verdict, "sign-in hand-over to the system browser");
    }
    // False for a hand-over too, whatever the gate said: a refused sign-in address neither loads
    // in the window nor opens in the browser.
    return decision.action == NavigationAction::Allow;
}

shell::NewWindowAnswer on_new_window(shell::App& app, const SharedOrigin& origin, PopupGate& gate,
                                     const shell::NewWindowRequest& request) {
    const auto decision = decide_new_window(request.url, origin);
    switch (decision.action) {
    case NewWindowAction::DenyAndNavigateMain:
        // With no main window the request is simply denied.
        if (auto window = main_window(app)) window->navigate(decision.url);
        break;
    case NewWindowAction::DenyAndOpenInBrowser: {
        const auto verdict =
            gate.admit(request.user_gesture, request.last_user_action, UserActionClock::now());
        if (verdict == PopupVerdict::Pass) shell::open_in_browser(decision.url);
        report_refusal(verdict, "request to open the system browser");
        break;
    }
    case NewWindowAction::Hold: return shell::NewWindowAnswer::Hidden;
    case NewWindowAction::Deny: break;
    }
    // Reached also after the address went to the main window or the browser, since the page's own
    // new window is still not wanted.
    return shell::NewWindowAnswer::Deny;
}

bool on_print(PopupGate& gate, const shell::PrintRequest& request) {
    // A print request carries no gesture mark, so only the age of the action counts: after a click
    // at 0 s, a print at 4 s passes and one at 6 s is refused.
    const auto verdict = gate.admit(false, request.last_user_action, UserActionClock::now());
    if (verdict == PopupVerdict::RefuseAndReport) {
        log_line(
            "refused a page's request to print without a click or key press; further ones in this "
            "burst are refused silently");
    }
    return verdict == PopupVerdict::Pass;
}

} // namespace zelqa::app
