/*
 * Describes, finds and reveals the client's main window. Closing it only hides it, so the same
 * window is there for reveal_window to bring back. The end of the web process is logged and handed
 * to the route task.
 */
#include "main_window.hpp"

#include <string>

#include "environment.hpp"
#include "route_task.hpp"

namespace zelqa {

std::shared_ptr<platform::Window> main_window(const platform::App& app) { return app.window(MAIN_WINDOW_LABEL); }

void reveal_window(platform::Window& window) {
    window.unminimize();
    window.show();
    window.set_focus();
}

void on_main_window_event(platform::Window& window, platform::WindowEvent& event) {
    if (event.kind() != platform::WindowEventKind::CloseRequested) return;
    // Without this the close would go ahead and there would be no window left to reveal.
    event.prevent_close();
    window.hide();
}

void on_web_process_terminated(platform::App& app, std::string_view reason) {
    log_line("web process " + std::string(reason) + ": loading the workspace again");
    start_route_task(app, true);
}

platform::WindowOptions main_window_options(std::string url) {
    platform::WindowOptions options;
    // main_window looks the window up by this same label, so both must use the one constant.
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

} // namespace zelqa
