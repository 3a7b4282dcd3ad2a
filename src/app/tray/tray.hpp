#pragma once
// The tray icon with its six commands, and the toggle shared by the icon, the menu and the global
// shortcut.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace zelqa::app {

inline constexpr std::string_view TRAY_ID = "zelqa-tray";
inline constexpr std::string_view TRAY_TOOLTIP = "Zelqa";

struct TrayHandles {
    std::shared_ptr<shell::TrayIcon> tray;
    // The one item whose label changes later (the update flow's progress).
    std::shared_ptr<shell::MenuItem> check_updates_item;
};

// Creates the six items, the menu with its two separators and the tray icon, on the GUI thread. Any
// failure is the setup step's failure; an image that does not decode only leaves the icon without
// one.
std::expected<TrayHandles, std::string> build_tray(shell::App& app, bool no_hotkeys);

// The label of the "toggle_window" item.
[[nodiscard]] std::string toggle_item_label(bool no_hotkeys);

// The embedded tray picture, decoded; nothing when it does not decode.
[[nodiscard]] std::optional<shell::RgbaImage> tray_icon_image();

// The tray's description with its id, and with its tooltip.
[[nodiscard]] shell::TrayOptions new_tray_builder(std::string_view id);
[[nodiscard]] shell::TrayOptions with_tray_tooltip(shell::TrayOptions options,
                                                   std::string_view tooltip);

// GUI thread: the item ids are matched byte for byte; unknown ids are ignored.
void on_tray_menu_event(shell::App& app, std::string_view id);
// GUI thread: a left-button release toggles; every other icon event is ignored.
void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event);

// Hides the main window when it is visible and focused, else brings it forward. Any thread: the two
// questions are answered by the GUI thread.
void toggle_main_window(shell::App& app);

} // namespace zelqa::app
