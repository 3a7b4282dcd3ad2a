#pragma once
// The X server's own answer to "does this window have the keyboard focus?".
#include <gtk/gtk.h>

#include <optional>

namespace zelqa::platform {

// GUI thread. Nothing on other windowing systems, for an unmapped window, or when the focus follows
// the pointer (no window holds it); the caller then keeps GTK's view.
[[nodiscard]] std::optional<bool> x11_input_focus_within(GtkWidget* toplevel);

} // namespace zelqa::platform
