#pragma once
namespace zelqa::shell {
// Follows the desktop portal's colour-scheme setting (dark, light or no preference) without delaying start.
void follow_desktop_color_scheme();
} // namespace zelqa::shell
