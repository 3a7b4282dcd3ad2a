#pragma once
#include <glib.h>

#include <optional>

namespace zelqa::shell {
// Follows the desktop portal's colour-scheme setting (dark, light or no preference) without
// delaying start.
void follow_desktop_color_scheme();

// Whether the portal's colour-scheme value asks for the dark theme: 1 means the user prefers dark;
// 0 (no preference) and 2 (light) keep the theme's own default. Nothing when the value is not a
// scheme. The value may come wrapped in variants; the caller keeps its reference.
std::optional<bool> prefers_dark(GVariant* value);
// The same, from the reply of the portal's Read call, "(v)".
std::optional<bool> prefers_dark_from_reply(GVariant* reply);
// The same, from a SettingChanged signal, "(ssv)"; nothing for any other setting.
std::optional<bool> prefers_dark_from_change(GVariant* parameters);
} // namespace zelqa::shell
