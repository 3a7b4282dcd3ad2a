#pragma once
// D-Bus strings must be UTF-8 without NUL bytes; GLib refuses anything else with a critical
// warning.
#include <glib.h>

#include <string>
#include <string_view>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

// NUL bytes are dropped and malformed UTF-8 becomes U+FFFD.
inline std::string as_dbus_text(std::string_view text) {
    std::string without_nul;
    without_nul.reserve(text.size());
    for (char c : text) {
        if (c != '\0') without_nul += c;
    }
    GlibPtr<gchar> valid(
        g_utf8_make_valid(without_nul.c_str(), static_cast<gssize>(without_nul.size())));
    return valid.get();
}

} // namespace zelqa::shell
