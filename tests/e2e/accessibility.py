"""What the program's web view shows, read from outside through the accessibility bus (AT-SPI).

As a module: `AccessibilityBus(session)` starts the session's accessibility bus launcher, stops it (and
the registry daemon the bus starts) by pid on close, and `document_uris(pid)` gives the addresses of the
web documents that process exposes, and `button_names(pid)` the names of the buttons in them. As a script
(run with the session's environment, since AT-SPI reads the bus address from it): prints those addresses,
or with "buttons" after the pid those names, for the pid given as its argument, as JSON."""
import json
import os
import subprocess
import sys
import time

import harness

LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
# Environment settings under which GTK and WebKit talk to the accessibility bus.
A11Y_ENV = {"NO_AT_BRIDGE": None, "GTK_A11Y": None}


def _dbus_pid(connection, name):
    from gi.repository import GLib
    reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)),
                                 GLib.VariantType.new("(u)"), 0, 2000, None)
    return reply.unpack()[0]


class AccessibleTestCase(harness.E2ETestCase):
    """A test case whose program is read through the accessibility bus: `launch(srv)` starts it on the
    workspace `srv` and gives the process and the time it started."""

    def setUp(self):
        super().setUp()
        self.a11y = AccessibilityBus(self.session)
        self.addCleanup(self.a11y.close)

    def launch(self, srv):
        self.session.write_workspace(srv.origin)
        started = time.monotonic()
        return self.session.launch(env=self.session.env(**A11Y_ENV)), started


class AccessibilityBus:
    def __init__(self, session):
        import gi
        gi.require_version("Gio", "2.0")
        from gi.repository import Gio
        self.session = session
        self.env = session.env(**A11Y_ENV)
        self.launcher = subprocess.Popen([LAUNCHER, "--launch-immediately"], env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
                 Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
        self.session_bus = Gio.DBusConnection.new_for_address_sync(session.bus_address, flags, None, None)
        self._flags = flags

        def launcher_owns_bus():
            try:
                return _dbus_pid(self.session_bus, "org.a11y.Bus") == self.launcher.pid
            except Exception:
                return False
        harness.wait_until(launcher_owns_bus, 10, interval=0.05, what="the accessibility bus launcher")

    def _ask(self, *args):
        result = subprocess.run(["/usr/bin/python3", os.path.abspath(__file__), *map(str, args)], env=self.env,
                                capture_output=True, text=True, timeout=30)
        if result.returncode != 0:
            raise AssertionError("accessibility query failed: " + result.stderr[-2000:])
        return json.loads(result.stdout)

    def document_uris(self, pid):
        return self._ask(pid)

    def button_names(self, pid):
        return self._ask(pid, "buttons")

    def wait_document_uri(self, pid, predicate, timeout, what):
        def find():
            return next((uri for uri in self.document_uris(pid) if predicate(uri)), None)
        return harness.wait_until(find, timeout, interval=0.1, what=what)

    def wait_button(self, pid, name, timeout):
        """Waits until a web document of `pid` shows a button named `name`: its page's script has run."""
        harness.wait_until(lambda: name in self.button_names(pid), timeout, interval=0.1,
                           what=f"a button named {name!r}")

    def close(self):
        from gi.repository import Gio, GLib
        # The registry daemon is started by the accessibility bus on first use, not by us: find its pid there.
        try:
            reply = self.session_bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                               None, GLib.VariantType.new("(s)"), 0, 2000, None)
            a11y = Gio.DBusConnection.new_for_address_sync(reply.unpack()[0], self._flags, None, None)
            registry = _dbus_pid(a11y, "org.a11y.atspi.Registry")
            a11y.close_sync(None)
        except Exception:
            registry = None
        if registry:
            harness.stop_pid(registry)
        # The launcher stops the bus daemon it started.
        harness.stop_process(self.launcher)
        self.session_bus.close_sync(None)


def _query(pid, buttons=False):
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    Atspi.init()
    desktop = Atspi.get_desktop(0)
    found = []
    button_roles = (Atspi.Role.PUSH_BUTTON, Atspi.Role.TOGGLE_BUTTON)

    def walk(node, depth, in_document=False):
        if node is None or depth > 60:
            return
        try:
            role = node.get_role()
            if role == Atspi.Role.DOCUMENT_WEB:
                uri = Atspi.Document.get_document_attribute_value(node, "URI")
                if uri and not buttons:
                    found.append(uri)
                if not buttons:
                    return
                in_document = True
            elif in_document and role in button_roles:
                found.append(node.get_name())
                return
            children = [node.get_child_at_index(index) for index in range(node.get_child_count())]
        except Exception:  # a node that went away while we looked
            return
        for child in children:
            walk(child, depth + 1, in_document)

    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            walk(app, 0)
    print(json.dumps(found))


if __name__ == "__main__":
    _query(int(sys.argv[1]), buttons=sys.argv[2:] == ["buttons"])
