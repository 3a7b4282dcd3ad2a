/*
 * Judges from two environment variables, read anew on each call, whether global hot keys can work.
 */
#include "app/window/environment.hpp"

#include <cstdlib>
#include <string>

#include "base/text/ascii_case.hpp"
#include "base/text/unicode_text.hpp"

namespace zelqa::app {

bool is_wayland_or_headless() {
    // Checked before DISPLAY, which a Wayland session commonly sets too, for XWayland programs. An
    // unset or different session type decides nothing.
    if (const char* session = std::getenv("XDG_SESSION_TYPE")) {
        std::string_view value(session);
        if (base::is_valid_utf8(value) && base::ascii_equal_ci(value, "wayland")) return true;
    }
    const char* display = std::getenv("DISPLAY");
    if (!display || !base::is_valid_utf8(display)) return true;
    return base::trim_unicode_white_space(display).empty();
}

} // namespace zelqa::app
