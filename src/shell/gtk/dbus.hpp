#pragma once
// Connections to the session bus that belong to one part of the program alone.
#include <gio/gio.h>

#include <expected>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

// A new connection to the session bus, not the process's shared one: the shared one ends the
// process when the bus goes away, and its calls and signals run on the GUI thread. The connection
// reports its own events on the calling thread's default main context.
std::expected<GObjectPtr<GDBusConnection>, GlibPtr<GError>> open_private_session_bus();

} // namespace zelqa::shell
