#pragma once
// The X server's own view of the keyboard focus, where GTK's differs from it.
#include <gtk/gtk.h>

#include <optional>

namespace zelqa::shell {

// GUI thread. Nothing on other windowing systems, for an unmapped window, or when the focus follows
// the pointer (no window holds it); the caller then keeps GTK's view.
[[nodiscard]] std::optional<bool> x11_input_focus_within(GtkWidget* toplevel);

// The time stamp for a focus request that no event of this process started (a global shortcut, a
// second launch, a tray command): the server's current time. GTK would otherwise use the time of
// the last input this process saw, which the server ignores once the focus has moved after it.
// GDK_CURRENT_TIME on other windowing systems or for a window not yet realised.
[[nodiscard]] guint32 x11_focus_timestamp(GtkWidget* toplevel);

} // namespace zelqa::shell
