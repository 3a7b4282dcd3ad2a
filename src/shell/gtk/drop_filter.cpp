/*
 * Puts one handler in front of those already connected to a view's "drag-data-received".
 * filter_drops() blocks the existing handlers, keeps their ids in a DropFilter and connects
 * on_drag_data_received(), which emits the signal again with filtered data while the blocks are
 * swapped. A handler connected later is not in that list and would hear both emissions.
 */
#include "shell/gtk/drop_filter.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/dropped_links.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

namespace {

struct DropFilter {
    // GLib counts blocks per handler, so every unblock must be paired with a block.
    std::vector<gulong> view_handlers; // the view's own, blocked but while ours passes data on
    gulong ours = 0;
};

// The toolkit owns `data` and its buffer, so the view's handlers hear a filtered copy, in an
// emission of their own.
void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* data, guint info, guint time, gpointer filter_data) {
    const auto* filter = static_cast<DropFilter*>(filter_data);
    GlibPtr<gchar> target(gdk_atom_name(gtk_selection_data_get_target(data)));
    const auto* bytes = reinterpret_cast<const char*>(gtk_selection_data_get_data(data));
    const int length = gtk_selection_data_get_length(data);
    std::optional<std::string> kept;
    // A failed transfer has a negative length; it skips the filter and is passed on as it came.
    if (target && bytes && length >= 0)
        kept = droppable_data(target.get(), std::string_view(bytes, length));
    CPtr<GtkSelectionData, gtk_selection_data_free> filtered;
    // An empty string is still a value: the view then gets zero bytes, not the original data.
    if (kept) {
        filtered.reset(gtk_selection_data_copy(data));
        // The 8 is the bits per unit, which makes the length a count of bytes.
        gtk_selection_data_set(filtered.get(), gtk_selection_data_get_data_type(data), 8,
                               reinterpret_cast<const guchar*>(kept->data()),
                               static_cast<gint>(kept->size()));
    }
    // Without this block the emission below would call this function again, endlessly.
    g_signal_handler_block(view, filter->ours);
    for (gulong id : filter->view_handlers) g_signal_handler_unblock(view, id);
    g_signal_emit_by_name(view, "drag-data-received", context, x, y,
                          filtered ? filtered.get() : data, info, time);
    // The emission is synchronous, so the view has finished with the data here, and the blocks go
    // back for the next drop.
    for (gulong id : filter->view_handlers) g_signal_handler_block(view, id);
    g_signal_handler_unblock(view, filter->ours);
}

} // namespace

void filter_drops(WebKitWebView* view) {
    auto* filter = new DropFilter;
    const guint received = g_signal_lookup("drag-data-received", GTK_TYPE_WIDGET);
    const auto unblocked =
        static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_UNBLOCKED);
    // Blocking a handler takes it out of the next search: with two handlers, the third search
    // returns 0 and ends the loop. Ours is connected only afterwards, or it would be blocked too.
    while (gulong id =
               g_signal_handler_find(view, unblocked, received, 0, nullptr, nullptr, nullptr)) {
        g_signal_handler_block(view, id);
        filter->view_handlers.push_back(id);
    }
    // The filter goes with the view.
    filter->ours = g_signal_connect_data(
        view, "drag-data-received", G_CALLBACK(on_drag_data_received), filter,
        [](gpointer p, GClosure*) { delete static_cast<DropFilter*>(p); }, G_CONNECT_DEFAULT);
}

} // namespace zelqa::shell
