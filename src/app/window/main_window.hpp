#pragma once
// The one window of the client: its settings, its close handler, its navigation policies and the
// two ways other code reaches it.
#include <memory>
#include <string>
#include <string_view>

#include "app/window/navigation.hpp"
#include "app/window/popup_gate.hpp"
#include "shell/app.hpp"
#include "shell/window.hpp"

namespace zelqa::app {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Zelqa";
inline constexpr int MAIN_WINDOW_WIDTH = 1280;
inline constexpr int MAIN_WINDOW_HEIGHT = 840;
inline constexpr int MAIN_WINDOW_MIN_WIDTH = 420;
inline constexpr int MAIN_WINDOW_MIN_HEIGHT = 640;
inline constexpr shell::Rgba MAIN_WINDOW_BACKGROUND{9, 10, 12, 255};

// The window labelled "main", or null.
[[nodiscard]] std::shared_ptr<shell::Window> main_window(const shell::App& app);
// Unminimise, show, focus; each error ignored.
void reveal_window(shell::Window& window);
// A close request hides the window instead.
void on_main_window_event(shell::Window& window, shell::WindowEvent& event);

// The web view's page went with its ended web process: one line on standard error, then the route
// task as the tray's "Reload Workspace" runs it (workspace when it answers, else the offline page),
// as an automatic return within its budget.
void on_web_process_terminated(shell::App& app, std::string_view reason);
// A failed main-frame load of a workspace page shows the offline page with the failure as its
// reason in place of the engine's error page (true: taken over).
bool on_load_failed(shell::App& app, const shell::LoadFailure& failure);

// The main window's settings at `url`, without policies or scripts.
[[nodiscard]] shell::WindowOptions main_window_options(std::string url);

// The main web view's navigation policy: true lets the navigation proceed. A refused sign-in
// address of an https workspace is opened in the system browser when `gate` lets the hand-over
// through (a burst of refused ones gives one line on standard error).
[[nodiscard]] bool on_navigation(shell::App& app, const SharedOrigin& origin, PopupGate& gate,
                                 const shell::NavigationRequest& request);

// The main web view's new-window policy: no window is shown; an address allowed in the app is shown
// in the main window instead, another web address goes to the system browser when `gate` finds that
// the request answers a click or key press (a burst of refused ones gives one line on standard
// error). A request without an address is held in a hidden view, whose first address comes back
// here.
shell::NewWindowAnswer on_new_window(shell::App& app, const SharedOrigin& origin, PopupGate& gate,
                                     const shell::NewWindowRequest& request);

// The main web view's print policy: a page prints only when `gate` finds that the request answers a
// click or key press that has let nothing else print (a burst of refused ones gives one line on
// standard error).
[[nodiscard]] bool on_print(PopupGate& gate, const shell::PrintRequest& request);

} // namespace zelqa::app
