#pragma once
#include <string_view>

namespace zelqa::app {

inline constexpr std::string_view TOGGLE_SHORTCUT_TEXT = "Alt+Shift+Space";

// True when global hot keys are unavailable: a Wayland session, or no usable DISPLAY.
[[nodiscard]] bool is_wayland_or_headless();

} // namespace zelqa::app
