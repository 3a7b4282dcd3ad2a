#include "shell/gtk/dbus.hpp"

namespace zelqa::shell {

GObjectPtr<GDBusConnection> shared_session_bus() {
    // This first reference is never released: GIO keeps handing out this connection while a
    // reference to it lives, closed or not, so a library that asks for the bus later can never get
    // one that ends the process.
    static GDBusConnection* const bus = [] {
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
        return connection;
    }();
    return GObjectPtr<GDBusConnection>::ref(bus);
}

std::expected<std::string, GlibPtr<GError>> session_bus_address() {
    GlibPtr<GError> error;
    GlibPtr<gchar> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
    if (!address) return std::unexpected(std::move(error));
    return std::string(address.get());
}

std::expected<GObjectPtr<GDBusConnection>, GlibPtr<GError>> open_private_bus(
    const std::string& address, GCancellable* cancellable) {
    GlibPtr<GError> error;
    GObjectPtr<GDBusConnection> connection(g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, cancellable, out(error)));
    if (!connection) return std::unexpected(std::move(error));
    return connection;
}

std::expected<GObjectPtr<GDBusConnection>, GlibPtr<GError>> open_private_session_bus() {
    auto address = session_bus_address();
    if (!address) return std::unexpected(std::move(address.error()));
    return open_private_bus(*address);
}

} // namespace zelqa::shell
