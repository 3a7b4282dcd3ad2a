#pragma once
#include <string_view>

namespace zelqa::app {

inline constexpr std::string_view TOGGLE_SHORTCUT_TEXT = "Alt+Shift+Space";
inline constexpr std::string_view LOG_PREFIX = "[zelqa-ai] ";

// True when global hot keys are unavailable: a Wayland session, or no usable DISPLAY.
[[nodiscard]] bool is_wayland_or_headless();

// Writes one diagnostic line, prefixed and ended by a newline, to standard error.
void log_line(std::string_view text);

} // namespace zelqa::app
