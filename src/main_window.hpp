#pragma once
// The one window of the client: its settings, its close handler and the two ways other code reaches it.
#include <memory>
#include <string_view>

#include "platform/app.hpp"
#include "platform/window.hpp"

namespace zelqa {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_TITLE = "Zelqa";
inline constexpr int MAIN_WINDOW_WIDTH = 1280;
inline constexpr int MAIN_WINDOW_HEIGHT = 840;
inline constexpr int MAIN_WINDOW_MIN_WIDTH = 420;
inline constexpr int MAIN_WINDOW_MIN_HEIGHT = 640;
inline constexpr platform::Rgba MAIN_WINDOW_BACKGROUND{9, 10, 12, 255};

// The window labelled "main", or null.
[[nodiscard]] std::shared_ptr<platform::Window> main_window(const platform::App& app);
// Unminimise, show, focus; each error ignored.
void reveal_window(platform::Window& window);
// A close request hides the window instead.
void on_main_window_event(platform::Window& window, platform::WindowEvent& event);

// The web view's page went with its ended web process: one line on standard error, then the route
// task as the tray's "Reload Workspace" runs it (workspace when it answers, else the offline page).
void on_web_process_terminated(platform::App& app, std::string_view reason);

// The main window's settings at `url`, without policies or scripts.
[[nodiscard]] platform::WindowOptions main_window_options(std::string url);

} // namespace zelqa
