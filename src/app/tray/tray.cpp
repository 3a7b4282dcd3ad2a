/*
 * Builds the tray icon from a constant table of items and turns its events into window, workspace
 * and update actions. The ids join the two halves: build_tray gives each menu item its id, and the
 * menu callback passes the chosen id to on_tray_menu_event, which compares it with the same
 * strings. The callbacks capture the App by reference, so it has to outlive the tray icon.
 */
#include "app/tray/tray.hpp"

#include <array>
#include <vector>

#include "app/update/update_flow.hpp"
#include "app/window/environment.hpp"
#include "app/window/main_window.hpp"
#include "app/workspace/auto_return.hpp"
#include "app/workspace/offline_page_url.hpp"
#include "app/workspace/route_task.hpp"
#include "config/embedded_icons.hpp"

namespace zelqa::app {
namespace {

// An id changed in the table must be changed in on_tray_menu_event too, or its item does nothing;
// build_tray also singles out "toggle_window" and "check_updates" by id.
struct ItemSpec {
    std::string_view id;
    std::string_view label; // empty for "toggle_window", whose label depends on the session
    bool separator_after;
};

// Menu order; separators follow "toggle_window" and "offline_shell".
constexpr std::array<ItemSpec, 6> TRAY_ITEMS{{
    {"open", "Open Zelqa", false},
    {"toggle_window", "", true},
    {"reload", "Reload Workspace", false},
    {"check_updates", "Check for Updates", false},
    {"offline_shell", "Offline & Server Settings", true},
    {"quit", "Quit Zelqa", false},
}};

} // namespace

// Without hotkeys the shortcut text is left out, because setup_shell does not register the
// shortcut in that case.
std::string toggle_item_label(bool no_hotkeys) {
    return no_hotkeys ? "Toggle Window"
                      : "Toggle Window (" + std::string(TOGGLE_SHORTCUT_TEXT) + ")";
}

std::optional<shell::RgbaImage> tray_icon_image() {
    return shell::decode_png({config::TRAY_ICON_PNG, config::TRAY_ICON_PNG_SIZE});
}

shell::TrayOptions new_tray_builder(std::string_view id) {
    shell::TrayOptions options;
    options.id = std::string(id);
    return options;
}

shell::TrayOptions with_tray_tooltip(shell::TrayOptions options, std::string_view tooltip) {
    options.tooltip = std::string(tooltip);
    return options;
}

std::expected<TrayHandles, std::string> build_tray(shell::App& app, bool no_hotkeys) {
    TrayHandles handles;
    std::vector<shell::MenuEntry> entries;
    for (const auto& item_def : TRAY_ITEMS) {
        std::string label = item_def.id == "toggle_window" ? toggle_item_label(no_hotkeys)
                                                           : std::string(item_def.label);
        auto item = shell::create_menu_item(std::string(item_def.id), std::move(label));
        if (!item) return std::unexpected(item.error());
        // Copied before the item is moved into the entries, so that the update flow can still
        // relabel it once the menu is built.
        if (item_def.id == "check_updates") handles.check_updates_item = *item;
        entries.emplace_back(std::move(*item));
        if (item_def.separator_after) entries.emplace_back(shell::MenuSeparator{});
    }
    auto menu = shell::create_menu(entries);
    if (!menu) return std::unexpected(menu.error());

    auto options = with_tray_tooltip(new_tray_builder(TRAY_ID), TRAY_TOOLTIP);
    options.menu = std::move(*menu);
    // The left click belongs to on_tray_icon_event, which toggles the window; opening the menu as
    // well would make one click do both.
    options.menu_on_left_click = shell::MenuOnLeftClick::DoNotOpen;
    options.icon = tray_icon_image();
    options.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
    options.on_icon_event = [&app](const shell::TrayIconEvent& event) {
        on_tray_icon_event(app, event);
    };
    auto tray = shell::create_tray_icon(std::move(options));
    if (!tray) return std::unexpected(tray.error());
    handles.tray = std::move(*tray);
    return handles;
}

void on_tray_menu_event(shell::App& app, std::string_view id) {
    if (id == "toggle_window") {
        toggle_main_window(app);
    } else if (id == "check_updates") {
        start_update_check(app_services(app), true);
    } else if (id == "offline_shell") {
        auto window = main_window(app);
        if (!window) return;
        reveal_window(*window);
        window->navigate(offline_shell_url(OfflinePageMode::Settings, std::nullopt).href());
    } else if (id == "reload") {
        // Revealing is optional here: without a main window the route task is still started.
        if (auto window = main_window(app)) reveal_window(*window);
        AppServices services = app_services(app);
        reset_automatic_returns(services);
        start_route_task(RouteTask{std::move(services), true});
    } else if (id == "open") {
        if (auto window = main_window(app)) reveal_window(*window);
    } else if (id == "quit") {
        app.exit(0);
    }
}

void on_tray_icon_event(shell::App& app, const shell::TrayIconEvent& event) {
    // Reacting only to the release makes one click toggle once; acting on the press too would hide
    // and show the window again.
    if (event.kind == shell::TrayIconEventKind::Click && event.button == shell::MouseButton::Left &&
        event.state == shell::MouseButtonState::Up) {
        toggle_main_window(app);
    }
}

void toggle_main_window(shell::App& app) {
    auto window = main_window(app);
    if (!window) return;
    // Both questions are asked whatever the first answer; an error counts as "no".
    const bool visible = window->is_visible().value_or(false);
    const bool focused = window->is_focused().value_or(false);
    // A window that is visible but not focused, for instance behind another one, is brought
    // forward rather than hidden.
    if (visible && focused) {
        window->hide();
    } else {
        reveal_window(*window);
    }
}

} // namespace zelqa::app
