#pragma once
// The session bus: the process's shared connection, and connections that belong to one part of the
// program alone.
#include <gio/gio.h>

#include <expected>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

// A reference to the process's shared connection to the session bus, which GIO hands to every
// library in the process (the tray library among them), or null when there is no session bus. GIO
// makes it end the process when the bus goes away; the first call turns that off and keeps the
// connection for the life of the process, so every later user gets the same connection. The window
// shell calls it before anything else can take the bus.
GObjectPtr<GDBusConnection> shared_session_bus();

// The session bus's address as the environment tells it now.
std::expected<std::string, GlibPtr<GError>> session_bus_address();

// A new connection to the bus at `address`, not the process's shared one, for work off the GUI
// thread. The connection reports its own events on the calling thread's default main context, and
// a closed bus does not end the process.
std::expected<GObjectPtr<GDBusConnection>, GlibPtr<GError>> open_private_bus(
    const std::string& address, GCancellable* cancellable = nullptr);

// The same, at the session bus's address.
std::expected<GObjectPtr<GDBusConnection>, GlibPtr<GError>> open_private_session_bus();

} // namespace zelqa::shell
