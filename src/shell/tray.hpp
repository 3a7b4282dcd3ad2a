#pragma once
// The system-tray icon and its menu. Everything here is created on the GUI thread; the
// implementation (shell/gtk/tray.cpp) loads the indicator library at run time, so a desktop without
// it still starts far enough to report the failure.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelqa::shell {

// A plain text entry of a menu. The handle may be kept on any thread.
class MenuItem {
public:
    virtual ~MenuItem() = default;
    [[nodiscard]] virtual const std::string& id() const = 0;
    // Replaces the shown text. Runs on the GUI thread; called elsewhere it waits until the GUI
    // thread has set the label.
    virtual void set_label(std::string_view label) = 0;
    [[nodiscard]] virtual std::string label() const = 0;
};

struct MenuSeparator {};
using MenuEntry = std::variant<std::shared_ptr<MenuItem>, MenuSeparator>;

class Menu {
public:
    virtual ~Menu() = default;
};

// A decoded picture: rows top to bottom, 4 bytes per pixel (R, G, B, A).
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class MouseButton { Left, Right, Middle };
enum class MouseButtonState { Up, Down };
enum class TrayIconEventKind { Click, DoubleClick, Enter, Move, Leave };

struct TrayIconEvent {
    TrayIconEventKind kind = TrayIconEventKind::Click;
    MouseButton button = MouseButton::Left;
    MouseButtonState state = MouseButtonState::Up;
};

enum class MenuOnLeftClick { Open, DoNotOpen };

struct TrayOptions {
    std::string id;
    std::string tooltip;
    std::shared_ptr<Menu> menu;
    MenuOnLeftClick menu_on_left_click = MenuOnLeftClick::Open;
    std::optional<RgbaImage> icon;
    // Both run on the GUI thread, from the event loop.
    std::function<void(const std::string& item_id)> on_menu_event;
    std::function<void(const TrayIconEvent&)> on_icon_event;
};

// A tray icon lives until the process ends, whether or not its handle is kept.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Where the icon's picture was written for the desktop to read, empty when it has none.
    [[nodiscard]] virtual std::string icon_path() const = 0;
};

// GUI thread only.
std::expected<std::shared_ptr<MenuItem>, std::string> create_menu_item(std::string id,
                                                                       std::string label);
std::expected<std::shared_ptr<Menu>, std::string> create_menu(
    const std::vector<MenuEntry>& entries);
std::expected<std::shared_ptr<TrayIcon>, std::string> create_tray_icon(TrayOptions options);

// Decodes a PNG file held in memory; nothing when it does not decode. Any thread.
[[nodiscard]] std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

} // namespace zelqa::shell
