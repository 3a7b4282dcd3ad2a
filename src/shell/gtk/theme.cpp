/*
 * Sets GTK's dark-theme preference from the desktop portal, once at the start and again on each
 * change signal. An asynchronous Read call and a signal subscription share one bus connection;
 * their callbacks check and unpack the message into an optional bool, and only a real value
 * reaches the GTK settings.
 */
#include "shell/gtk/theme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "shell/gtk/dbus.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {
namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SETTINGS_IFACE = "org.freedesktop.portal.Settings";

// An empty value leaves the setting as it was, while false is written too, so a change from 1 to 2
// turns dark off again.
void apply_scheme(std::optional<bool> dark) {
    if (!dark) return;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", gboolean{*dark},
                 nullptr);
}

void on_read(GObject* source, GAsyncResult* result, gpointer) {
    GlibPtr<GVariant> reply(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
    if (!reply) return; // no portal: the theme keeps its default
    apply_scheme(prefers_dark_from_reply(reply.get()));
}

void on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                GVariant* parameters, gpointer) {
    apply_scheme(prefers_dark_from_change(parameters));
}

} // namespace

std::optional<bool> prefers_dark(GVariant* value) {
    if (!value) return std::nullopt;
    GlibPtr<GVariant> current(g_variant_ref(value));
    // Each pass takes a new reference to the inner value before the wrapper is released. A reply
    // of (<<uint32 1>>) arrives here as <uint32 1>, is unwrapped once and gives true.
    while (g_variant_is_of_type(current.get(), G_VARIANT_TYPE_VARIANT))
        current.reset(g_variant_get_variant(current.get()));
    if (!g_variant_is_of_type(current.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(current.get()) == 1;
}

std::optional<bool> prefers_dark_from_reply(GVariant* reply) {
    if (!reply || !g_variant_is_of_type(reply, G_VARIANT_TYPE("(v)"))) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    return prefers_dark(own_variant(value).get());
}

std::optional<bool> prefers_dark_from_change(GVariant* parameters) {
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
        return std::nullopt;
    const gchar* ns = nullptr;
    const gchar* key = nullptr;
    GVariant* raw = nullptr;
    // The two strings are borrowed from the parameters, but the variant is a new reference, so it
    // gets an owner before the early return below.
    g_variant_get(parameters, "(&s&sv)", &ns, &key, &raw);
    GlibPtr<GVariant> value = own_variant(raw);
    if (g_strcmp0(ns, "org.freedesktop.appearance") != 0 || g_strcmp0(key, "color-scheme") != 0)
        return std::nullopt;
    return prefers_dark(value.get());
}

void follow_desktop_color_scheme() {
    // The process's shared session bus: it lives as long as the process, and so does this
    // subscription.
    auto bus = shared_session_bus();
    if (!bus) return;
    // Subscribing before the read leaves no gap in which a change could be missed.
    g_dbus_connection_signal_subscribe(bus.get(), PORTAL_NAME, SETTINGS_IFACE, "SettingChanged",
                                       PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_changed,
                                       nullptr, nullptr);
    // The call does not start an absent portal and gives up after 2000 ms; either failure reaches
    // on_read as a null reply.
    g_dbus_connection_call(bus.get(), PORTAL_NAME, PORTAL_PATH, SETTINGS_IFACE, "Read",
                           g_variant_new("(ss)", "org.freedesktop.appearance", "color-scheme"),
                           G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr,
                           on_read, nullptr);
}

} // namespace zelqa::shell
