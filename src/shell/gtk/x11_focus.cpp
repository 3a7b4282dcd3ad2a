#include "shell/gtk/x11_focus.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {
namespace {

// The focus usually sits on another program's window, which can vanish between two requests (menus,
// notifications and pop-ups come and go all the time). Its errors must not reach GDK's default
// handler, which ends the process; a failed request then reads as "not focused".
class XErrorTrap {
public:
    explicit XErrorTrap(GdkDisplay* display) : display_(display) {
        gdk_x11_display_error_trap_push(display_);
    }
    ~XErrorTrap() { gdk_x11_display_error_trap_pop_ignored(display_); }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    GdkDisplay* display_;
};

} // namespace

std::optional<bool> x11_input_focus_within(GtkWidget* toplevel) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window) || !gtk_widget_get_mapped(toplevel))
        return std::nullopt;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window own = GDK_WINDOW_XID(window);
    XErrorTrap trap(gdk_window_get_display(window));
    Window focus = None;
    int revert_to = 0;
    XGetInputFocus(display, &focus, &revert_to);
    if (focus == None || focus == PointerRoot) return std::nullopt;
    // The focus may sit on a child of the toplevel; walk up to the root.
    for (int depth = 0; depth < 64 && focus != None; ++depth) {
        if (focus == own) return true;
        Window root = None;
        Window parent = None;
        CPtr<Window, XFree> children;
        unsigned count = 0;
        if (!XQueryTree(display, focus, &root, &parent, out(children), &count)) return false;
        if (focus == root) return false;
        focus = parent;
    }
    return false;
}

guint32 x11_focus_timestamp(GtkWidget* toplevel) {
    GdkWindow* window = gtk_widget_get_window(toplevel);
    if (!window || !GDK_IS_X11_WINDOW(window)) return GDK_CURRENT_TIME;
    return gdk_x11_get_server_time(window);
}

} // namespace zelqa::shell
