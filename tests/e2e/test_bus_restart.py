"""The session bus restarting at the same address under a running program: the program owns its
single-instance name on the new bus, so a later launch reaches it, and its notifications reach the new
bus; a copy that owns the name there first keeps it, and the program says so once."""
import os
import time
import unittest

from gi.repository import GLib
from harness import REPORT_JS, E2ETestCase, wait_until
from notification_recorder import NotificationRecorder
from status_notifier import BusClient

INSTANCE_NAME = "ai.zelqa.app.SingleInstance"
# Longer than the program takes to look for a bus twice.
SEVERAL_RETRIES = 5.0
GAVE_UP = "[zelqa-ai] the session bus came back, but another copy of the program owns " + INSTANCE_NAME

PAGE = """<!doctype html><title>Workspace</title><body><script>%s
report({kind: 'loaded', path: location.pathname});
</script>""" % REPORT_JS

# A page that downloads a small file as it loads: its end is announced as a notification.
FETCH_PAGE = """<!doctype html><title>Workspace</title><body><a id="notes" href="/notes.txt" download>notes</a>
<script>%s
report({kind: 'loaded', path: location.pathname});
document.getElementById('notes').click();
</script>""" % REPORT_JS


def name_owner_pid(bus):
    """The pid of the process that owns the single-instance name on `bus`, or None."""
    try:
        owner = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetNameOwner", GLib.Variant("(s)", (INSTANCE_NAME,)), "(s)")[0]
        return bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                        "GetConnectionUnixProcessID", GLib.Variant("(s)", (owner,)), "(u)")[0]
    except GLib.Error:
        return None


class BusRestartTest(E2ETestCase):
    fixed_bus = True

    def setUp(self):
        super().setUp()
        self.srv = self.server()
        self.srv.page("/", PAGE)
        self.session.write_workspace(self.srv.origin)

    def client(self, address):
        bus = BusClient(address)
        self.addCleanup(bus.close)
        return bus

    def start_hidden(self):
        """The program with its window closed, as the user leaves it."""
        app = self.session.launch()
        wid = app.window_id()
        wait_until(lambda: app.is_viewable(wid), 10, what="the window to be mapped")
        app.request_close(wid)
        wait_until(lambda: not app.is_viewable(wid), 10, what="the window to hide")
        return app, wid

    def test_a_launch_after_the_restart_reaches_the_program_and_notices_come_back(self):
        self.srv.page("/fetch", FETCH_PAGE)
        self.srv.routes["/notes.txt"] = (200, {"Content-Type": "text/plain",
                                               "Content-Disposition": 'attachment; filename="notes.txt"'},
                                         b"notes")
        with open(os.path.join(self.session.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        os.makedirs(os.path.join(self.session.home, "Downloads"))
        app, wid = self.start_hidden()

        new_address = self.session.restart_bus()
        bus = self.client(new_address)
        recorder = NotificationRecorder(env=self.session.env(DBUS_SESSION_BUS_ADDRESS=new_address))
        self.addCleanup(recorder.stop)
        try:
            wait_until(lambda: name_owner_pid(bus) == app.pid, 30, what="the program to own its name again")
        except AssertionError as error:
            raise AssertionError(f"{error}; owner pid {name_owner_pid(bus)}; stderr:\n{app.stderr()}") from None

        # A launch from the desktop's environment, which still names the first bus.
        second = self.session.launch("zelqa://open/fetch")
        self.assertEqual(second.wait_exit(15), 0, second.stderr())
        wait_until(lambda: app.is_viewable(wid), 10, what="the launch to reveal the window")
        self.srv.wait_report(lambda r: r.get("path") == "/fetch", 30, what="the link to be routed")
        got = recorder.wait_for(1, 30)
        self.assertEqual([(n["app_name"], n["summary"]) for n in got], [("Zelqa", "Download Complete")],
                         app.stderr())
        self.assertTrue(app.running(), app.stderr())
        self.assertNotIn(GAVE_UP, app.stderr())

    def test_a_copy_that_owns_the_name_on_the_new_bus_first_keeps_it(self):
        app, _ = self.start_hidden()

        # The other copy starts on the new bus before the bus is at the address the program knows.
        others = []

        def other_copy_takes_the_name(address):
            staged = self.client(address)
            other = self.session.launch(env=self.session.env(DBUS_SESSION_BUS_ADDRESS=address))
            others.append(other)
            wait_until(lambda: name_owner_pid(staged) == other.pid, 30, what="the other copy to own the name")

        new_address = self.session.restart_bus(prepare=other_copy_takes_the_name)
        other = others[0]
        wait_until(lambda: GAVE_UP in app.stderr(), 30, what="the program to say it goes on without the name")
        bus = self.client(new_address)
        self.assertEqual(name_owner_pid(bus), other.pid)

        # A launch reaches the copy that owns the name; the program goes on, and says it once.
        third = self.session.launch()
        self.assertEqual(third.wait_exit(15), 0, third.stderr())
        time.sleep(SEVERAL_RETRIES)
        self.assertEqual(name_owner_pid(bus), other.pid)
        self.assertTrue(app.running(), app.stderr())
        self.assertTrue(other.running(), other.stderr())
        self.assertEqual(app.stderr().count(GAVE_UP), 1, app.stderr())
        line = next(l for l in app.stderr().splitlines() if GAVE_UP in l)
        self.assertTrue(line.startswith(GAVE_UP), line)


if __name__ == "__main__":
    unittest.main()
