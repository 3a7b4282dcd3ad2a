"""A fake StatusNotifierWatcher on the test bus, standing in for a desktop panel, and a small client for the
items that register with it and for their menus (com.canonical.dbusmenu). No panel runs headless, so the
watcher is the one mock; the item, its menu and the bus are the real ones."""
import threading
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
ITEM_INTERFACE = "org.kde.StatusNotifierItem"
MENU_INTERFACE = "com.canonical.dbusmenu"

WATCHER_XML = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" name="service" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" name="service" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""

_BUS_FLAGS = Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION


class StatusNotifierWatcher:
    """Owns the watcher name on the bus at `address` and records every item that registers, as
    (bus name, object path) pairs. Runs its own GLib main context on a thread of its own."""

    def __init__(self, address, timeout=10):
        self._items = []
        self._lock = threading.Lock()
        self._ready = threading.Event()
        self._error = None
        self._context = GLib.MainContext.new()
        self._loop = GLib.MainLoop.new(self._context, False)
        self._thread = threading.Thread(target=self._run, args=(address,), daemon=True)
        self._thread.start()
        if not self._ready.wait(timeout):
            raise RuntimeError("the status notifier watcher did not start")
        if self._error:
            raise self._error

    def _run(self, address):
        self._context.push_thread_default()
        try:
            self._conn = Gio.DBusConnection.new_for_address_sync(address, _BUS_FLAGS, None, None)
            info = Gio.DBusNodeInfo.new_for_xml(WATCHER_XML).interfaces[0]
            self._conn.register_object(WATCHER_PATH, info, self._on_call, self._on_get_property, None)
            reply = self._conn.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "RequestName", GLib.Variant("(su)", (WATCHER_NAME, 4)),
                                         GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, 5000, None)
            if reply.unpack()[0] != 1:
                raise RuntimeError("the watcher name is taken")
        except Exception as error:  # handed to the constructor
            self._error = error
        self._ready.set()
        if self._error is None:
            self._loop.run()
        self._context.pop_thread_default()

    def _on_call(self, conn, sender, path, interface, method, params, invocation):
        if method == "RegisterStatusNotifierItem":
            service = params.unpack()[0]
            # Items name either their object path (on the caller's connection) or a bus name.
            item = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
            with self._lock:
                self._items.append(item)
            invocation.return_value(None)
            conn.emit_signal(None, WATCHER_PATH, interface, "StatusNotifierItemRegistered",
                             GLib.Variant("(s)", (item[0] + item[1],)))
        elif method == "RegisterStatusNotifierHost":
            invocation.return_value(None)
        else:
            invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    def _on_get_property(self, conn, sender, path, interface, name):
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", True)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        if name == "RegisteredStatusNotifierItems":
            with self._lock:
                return GLib.Variant("as", [bus + path for bus, path in self._items])
        return None

    def items(self):
        with self._lock:
            return list(self._items)

    def close(self):
        def quit_loop():
            self._loop.quit()
            return False
        self._context.invoke_full(GLib.PRIORITY_DEFAULT, quit_loop)
        self._thread.join(5)


class BusClient:
    """Synchronous calls on the test bus, from the test's own thread."""

    def __init__(self, address):
        self.conn = Gio.DBusConnection.new_for_address_sync(address, _BUS_FLAGS, None, None)

    def call(self, bus, path, interface, method, args=None, reply_type=None, timeout_ms=5000):
        reply = self.conn.call_sync(bus, path, interface, method, args,
                                    GLib.VariantType(reply_type) if reply_type else None,
                                    Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack() if reply is not None else None

    def properties(self, bus, path, interface):
        return self.call(bus, path, "org.freedesktop.DBus.Properties", "GetAll",
                         GLib.Variant("(s)", (interface,)), "(a{sv})")[0]

    def menu_layout(self, bus, menu_path):
        """The top level of the menu as a list of dicts: id, label, type ("standard" or "separator")."""
        _, root = self.call(bus, menu_path, MENU_INTERFACE, "GetLayout",
                            GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
        entries = []
        for child in root[2]:
            item_id, props, _ = child
            entries.append({"id": item_id, "label": props.get("label", ""),
                            "type": props.get("type", "standard"), "enabled": props.get("enabled", True),
                            "visible": props.get("visible", True)})
        return entries

    def click(self, bus, menu_path, item_id):
        self.call(bus, menu_path, MENU_INTERFACE, "Event",
                  GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), int(time.time()) & 0xFFFFFFFF)))

    def close(self):
        self.conn.close_sync(None)
