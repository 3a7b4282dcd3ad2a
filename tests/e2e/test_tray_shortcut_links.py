"""The tray icon and its menu over the real indicator and dbusmenu objects, the Alt+Shift+Space toggle on
X11, deep links and second launches, and the desktop's scheme registration reached through gio."""
import configparser
import os
import shutil
import stat
import struct
import subprocess
import time
import unittest

from accessibility import A11Y_ENV, AccessibleTestCase
from harness import PROBE_USER_AGENT, REPORT_JS, E2ETestCase, ZELQA_BIN, stop_process, wait_until
from status_notifier import BusClient, ITEM_INTERFACE
from gi.repository import GLib
from Xlib import X, display as xdisplay

ENTRY_NAME = "ai.zelqa.app-url-handler.desktop"
INSTANCE_NAME = "ai.zelqa.app.SingleInstance"
INSTANCE_PATH = "/ai/zelqa/app/SingleInstance"
MENU_LABELS = ["Open Zelqa", "Toggle Window (Alt+Shift+Space)", None, "Reload Workspace", "Check for Updates",
               "Offline & Server Settings", None, "Quit Zelqa"]

class MapWatcher:
    """Counts the times a window is mapped and unmapped, from X's own StructureNotify events."""

    def __init__(self, display_name, wid):
        self.display = xdisplay.Display(display_name)
        self.display.create_resource_object("window", int(wid)).change_attributes(event_mask=X.StructureNotifyMask)
        self.display.sync()
        self.maps = 0
        self.unmaps = 0

    def poll(self):
        """Reads what has arrived; returns (maps, unmaps) so far."""
        self.display.sync()
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type == X.MapNotify:
                self.maps += 1
            elif event.type == X.UnmapNotify:
                self.unmaps += 1
        return self.maps, self.unmaps

    def close(self):
        self.display.close()


def read_text(path):
    with open(path) as f:
        return f.read()


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n" and head[12:16] == b"IHDR", "not a PNG file"
    return struct.unpack(">II", head[16:24])


class TrayTestCase(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.watcher = self.session.watcher
        self.bus = BusClient(self.session.bus_address)
        self.addCleanup(self.bus.close)
        self.srv = self.server()
        self.session.write_workspace(self.srv.origin)

    def start(self, *args, **env):
        app = self.session.launch(*args, env=self.session.env(**env) if env else None)
        self.wid = app.window_id()
        wait_until(lambda: app.is_viewable(self.wid), 10, what="the window to be mapped")
        return app

    def item(self, timeout=20):
        """The registered item's bus name, object path and properties."""
        bus, path = wait_until(lambda: self.watcher.items() and self.watcher.items()[-1], timeout,
                               what="the indicator to register")
        return bus, path, self.bus.properties(bus, path, ITEM_INTERFACE)

    def menu(self):
        bus, _, props = self.item()
        return bus, props["Menu"]

    def click(self, label):
        bus, menu_path = self.menu()
        entry = next(e for e in self.bus.menu_layout(bus, menu_path) if e["label"] == label)
        self.bus.click(bus, menu_path, entry["id"])

    def wait_path(self, app, path, what, timeout=30):
        """Waits for a page request of exactly `path`; a timeout says what the server did see."""
        try:
            return self.srv.wait_request(lambda r: r["path"] == path, timeout, what=what)
        except AssertionError as error:
            seen = [r["path"] for r in self.srv.find_requests(lambda r: True)]
            raise AssertionError(f"{error}; requests seen: {seen}; stderr:\n{app.stderr()}") from None

    def hide_window(self, app):
        """Closes the window the way a user does; the program only hides it."""
        app.request_close(self.wid)
        wait_until(lambda: not app.is_viewable(self.wid), 10, what="the window to hide")

    def take_focus(self, wid):
        """Gives `wid` the keyboard focus, again if another window takes it meanwhile."""
        def focused():
            self.session.run_tool("xdotool", "windowfocus", "--sync", wid, check=False)
            time.sleep(0.2)
            return self.focused_window() == wid
        wait_until(focused, 10, interval=0.1, what=f"window {wid} to have the focus")

    def focused_window(self):
        r = self.session.run_tool("xdotool", "getwindowfocus", check=False)
        return r.stdout.strip()


class TrayMenuTest(TrayTestCase):
    def test_indicator_registers_with_private_icon_and_menu_in_order(self):
        app = self.start()
        bus, path, props = self.item()
        self.assertEqual(props["Id"], "zelqa-tray")
        self.assertEqual(props["Title"], "Zelqa")
        self.assertEqual(props["Status"], "Active")
        # The host finds the picture by name in the theme path: a bare name, and a 0600 file in a 0700 dir.
        theme_dir, name = props["IconThemePath"], props["IconName"]
        self.assertNotIn("/", name)
        self.assertFalse(name.endswith(".png"))
        icon = os.path.join(theme_dir, name + ".png")
        self.assertTrue(theme_dir.startswith(self.session.runtime + "/"), theme_dir)
        self.assertEqual(stat.S_IMODE(os.stat(theme_dir).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(icon).st_mode), 0o600)
        self.assertEqual(png_size(icon), (64, 64))

        layout = self.bus.menu_layout(bus, props["Menu"])
        labels = [None if e["type"] == "separator" else e["label"] for e in layout]
        self.assertEqual(labels, MENU_LABELS)
        self.assertTrue(all(e["enabled"] and e["visible"] for e in layout))
        self.assertNotIn("global shortcut", app.stderr())

    def test_quit_ends_with_exit_code_zero(self):
        app = self.start()
        self.click("Quit Zelqa")
        self.assertEqual(app.wait_exit(15), 0, app.stderr())

    def test_reload_reveals_and_probes_again_and_offline_shell_opens_settings(self):
        app = self.start()
        wait_until(lambda: self.srv.probes(), 20, what="the start-up probe")
        self.hide_window(app)
        before = len(self.srv.probes())
        loads = len(self.srv.page_loads("/"))
        self.click("Reload Workspace")
        wait_until(lambda: len(self.srv.probes()) > before, 20, what="a new probe after reload")
        wait_until(lambda: app.is_viewable(self.wid), 10, what="reload to reveal the window")
        # Reachable: the route task navigates the window to the workspace again.
        wait_until(lambda: len(self.srv.page_loads("/")) > loads, 20, what="the workspace to load again")

        self.click("Offline & Server Settings")
        text = wait_until(lambda: "Workspace & Offline Settings" in (t := app.page_text(self.wid)) and t, 20,
                          interval=0.5, what="the offline page in settings mode")
        self.assertIn("Settings ready", text)
        # Settings mode checks nothing on its own.
        probes = len(self.srv.probes())
        time.sleep(2)
        self.assertEqual(len(self.srv.probes()), probes)
        self.assertTrue(app.running(), app.stderr())

    def test_open_and_toggle_items(self):
        app = self.start()
        self.item()
        self.hide_window(app)
        self.click("Open Zelqa")
        wait_until(lambda: app.is_viewable(self.wid), 10, what="Open to show the window")
        wait_until(lambda: self.focused_window() == self.wid, 10, what="Open to focus the window")
        self.click("Toggle Window (Alt+Shift+Space)")
        wait_until(lambda: not app.is_viewable(self.wid), 10, what="the toggle to hide the window")
        self.click("Toggle Window (Alt+Shift+Space)")
        wait_until(lambda: app.is_viewable(self.wid), 10, what="the toggle to show the window")

    def test_primary_activation_of_the_icon_toggles(self):
        app = self.start()
        bus, path, _ = self.item()
        self.take_focus(self.wid)
        self.bus.call(bus, path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (10, 10)))
        wait_until(lambda: not app.is_viewable(self.wid), 10, what="a left click to hide the window")
        self.bus.call(bus, path, ITEM_INTERFACE, "Activate", GLib.Variant("(ii)", (10, 10)))
        wait_until(lambda: app.is_viewable(self.wid), 10, what="a left click to show it again")
        # A middle click is not a left click.
        self.bus.call(bus, path, ITEM_INTERFACE, "SecondaryActivate", GLib.Variant("(ii)", (10, 10)))
        time.sleep(1)
        self.assertTrue(app.is_viewable(self.wid))


class ShortcutTest(TrayTestCase):
    def press(self, *keys):
        self.session.run_tool("xdotool", *keys)

    def test_shortcut_hides_a_focused_window_and_shows_it_again(self):
        app = self.start()
        self.take_focus(self.wid)
        self.press("key", "alt+shift+space")
        wait_until(lambda: not app.is_viewable(self.wid), 10, what="the shortcut to hide the window")
        self.press("key", "alt+shift+space")
        wait_until(lambda: app.is_viewable(self.wid), 10, what="the shortcut to show the window")
        wait_until(lambda: self.focused_window() == self.wid, 10, what="the shown window to have the focus")

        # Caps Lock and Num Lock on: still the same combination.
        self.press("key", "Caps_Lock", "Num_Lock")
        self.press("key", "alt+shift+space")
        wait_until(lambda: not app.is_viewable(self.wid), 10, what="the shortcut with the lock keys on")
        self.press("key", "Caps_Lock", "Num_Lock")
        self.press("key", "alt+shift+space")
        wait_until(lambda: self.focused_window() == self.wid, 10, what="the window to come back")

        # Held down while the server repeats the key: only the press toggles, once.
        watcher = MapWatcher(self.session.display, self.wid)
        self.addCleanup(watcher.close)
        self.press("keydown", "alt+shift+space")
        time.sleep(1.5)
        self.press("keyup", "alt+shift+space")
        wait_until(lambda: watcher.poll()[1] >= 1, 10, what="the held shortcut to hide the window")
        time.sleep(1)
        self.assertEqual(watcher.poll(), (0, 1))
        self.assertFalse(app.is_viewable(self.wid))

    def test_visible_but_unfocused_window_is_brought_forward(self):
        app = self.start()
        other = subprocess.Popen(["/usr/bin/python3", "-c", OTHER_WINDOW_SCRIPT], env=self.session.env(),
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (other.terminate(), other.wait(5)))
        other_wid = wait_until(lambda: other.stdout.readline().strip(), 20, what="the other window")
        self.take_focus(other_wid)
        self.press("key", "alt+shift+space")
        wait_until(lambda: self.focused_window() == self.wid, 10, what="the toggle to focus the window")
        self.assertTrue(app.is_viewable(self.wid))

    def test_shortcut_survives_windows_of_other_clients_vanishing(self):
        # Another client gives the focus to short-lived windows of its own while the shortcut is pressed: the
        # focus query then meets windows that are gone by the time it asks about them.
        app = self.start()
        churn = subprocess.Popen(["/usr/bin/python3", "-c", FOCUS_CHURN_SCRIPT], env=self.session.env(),
                                 stdout=subprocess.PIPE, text=True)
        self.addCleanup(churn.stdout.close)
        self.addCleanup(lambda: (churn.terminate(), churn.wait(5)))
        wait_until(lambda: churn.stdout.readline().strip() == "churning", 20, what="the churning client")
        for _ in range(4):
            self.press("key", "--repeat", "25", "--delay", "20", "alt+shift+space")
            self.assertTrue(app.running(), app.stderr())
        time.sleep(1)
        self.assertTrue(app.running(), app.stderr())
        self.assertNotIn("X Window System error", app.stderr())
        churn.terminate()
        churn.wait(5)
        # The shortcut still works afterwards.
        if not app.is_viewable(self.wid):
            self.press("key", "alt+shift+space")
            wait_until(lambda: app.is_viewable(self.wid), 10, what="the shortcut to show the window")
        self.take_focus(self.wid)
        self.press("key", "alt+shift+space")
        wait_until(lambda: not app.is_viewable(self.wid), 10, what="the shortcut to hide the window")

    def test_wayland_session_labels_the_item_and_registers_nothing(self):
        app = self.start(XDG_SESSION_TYPE="Wayland")
        bus, menu_path = self.menu()
        labels = [e["label"] for e in self.bus.menu_layout(bus, menu_path)]
        self.assertIn("Toggle Window", labels)
        self.assertNotIn("Toggle Window (Alt+Shift+Space)", labels)
        self.assertEqual(app.stderr().count(
            "[zelqa-ai] global shortcut skipped: Linux Wayland/headless sessions do not support X11 global hotkeys\n"),
            1)
        self.take_focus(self.wid)
        self.press("key", "alt+shift+space")
        time.sleep(1)
        self.assertTrue(app.is_viewable(self.wid))

    def test_combination_held_by_another_client_is_reported(self):
        first = self.start()
        # A second, independent instance on the same display (no shared bus) cannot grab it again.
        second = self.session.launch(env=self.session.env(
            DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.session.root, "no-bus")))
        wait_until(lambda: "global shortcut registration skipped: " in second.stderr(), 30,
                   what="the registration failure line")
        line = next(l for l in second.stderr().splitlines() if "global shortcut registration skipped" in l)
        self.assertTrue(line.startswith("[zelqa-ai] global shortcut registration skipped: "), line)
        self.assertIn("BadAccess", line)
        self.assertTrue(second.running())
        # The first instance keeps its shortcut (once the second's window has stopped taking the focus).
        second_wid = second.window_id()
        wait_until(lambda: second.is_viewable(second_wid), 10, what="the second window to be mapped")
        self.take_focus(self.wid)
        self.press("key", "alt+shift+space")
        wait_until(lambda: not first.is_viewable(self.wid), 10, what="the first instance's shortcut")


OTHER_WINDOW_SCRIPT = """
import sys, gi
gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gtk, GdkX11
w = Gtk.Window(title="other")
w.set_default_size(300, 200)
w.move(0, 0)
w.show_all()
def report():
    print(w.get_window().get_xid(), flush=True)
    return False
from gi.repository import GLib
GLib.timeout_add(200, report)
GLib.timeout_add_seconds(120, Gtk.main_quit)
Gtk.main()
"""


# Creates a window, gives it the focus and destroys it, over and over (errors of its own are ignored).
FOCUS_CHURN_SCRIPT = """
import time
from Xlib import X, display
d = display.Display()
d.set_error_handler(lambda *args: None)
root = d.screen().root
print("churning", flush=True)
while True:
    w = root.create_window(0, 0, 16, 16, 0, X.CopyFromParent, override_redirect=True)
    child = w.create_window(0, 0, 8, 8, 0, X.CopyFromParent)
    w.map()
    child.map()
    child.set_input_focus(X.RevertToPointerRoot, X.CurrentTime)
    d.sync()
    time.sleep(0.0005)
    w.destroy()
"""


class DeepLinkTest(TrayTestCase):
    def test_second_launch_link_reaches_the_workspace(self):
        app = self.start()
        self.item()
        self.hide_window(app)
        second = self.session.launch("zelqa://open/docs?x=1")
        self.assertEqual(second.wait_exit(15), 0, second.stderr())
        self.wait_path(app, "/docs?x=1", "the linked page")
        wait_until(lambda: app.is_viewable(self.wid), 10, what="the link to reveal the window")

    def test_refused_link_changes_nothing_and_a_plain_launch_reveals(self):
        app = self.start()
        self.item()
        self.hide_window(app)
        for link in ("zelqa://files/docs", "zelqa://open/notes?range=1..5", "zelqa://open:8080/docs"):
            second = self.session.launch(link)
            self.assertEqual(second.wait_exit(15), 0, second.stderr())
        time.sleep(2)
        self.assertFalse(app.is_viewable(self.wid))
        self.assertEqual(self.srv.find_requests(lambda r: r["path"].startswith(("/docs", "/notes"))), [])
        # Without any link the second launch only brings the window forward.
        loads = len(self.srv.page_loads("/"))
        second = self.session.launch()
        self.assertEqual(second.wait_exit(15), 0, second.stderr())
        wait_until(lambda: app.is_viewable(self.wid), 10, what="a plain second launch to reveal the window")
        time.sleep(1)
        self.assertEqual(len(self.srv.page_loads("/")), loads)

    def test_launch_link_opens_its_page(self):
        app = self.start("zelqa://auth/callback?tab=files")
        self.wait_path(app, "/login?tab=files", "the login page of the link")

    def test_desktop_entry_registration_and_gio_open(self):
        # A path with a blank and a dollar sign exercises the Exec quoting; a hard link keeps it the same file.
        bin_dir = os.path.join(self.session.root, "Zelqa $HOME app")
        os.makedirs(bin_dir)
        program = os.path.join(bin_dir, "zelqa-ai")
        try:
            os.link(os.environ["ZELQA_BIN"], program)
        except OSError:
            shutil.copy2(os.environ["ZELQA_BIN"], program)
        mimeapps = os.path.join(self.session.config, "mimeapps.list")
        with open(mimeapps, "w") as f:
            f.write("# kept\n[Default Applications]\ntext/html=browser.desktop\n\n"
                    "[Added Associations]\nimage/png=viewer.desktop;\n")
        app = self.session.launch(binary=program)
        self.wid = app.window_id()
        entry_path = os.path.join(self.session.data, "applications", ENTRY_NAME)
        wait_until(lambda: os.path.exists(entry_path), 20, what="the desktop entry")
        entry = configparser.RawConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(entry_path)
        section = entry["Desktop Entry"]
        self.assertEqual(section["MimeType"], "x-scheme-handler/zelqa;")
        self.assertEqual(section["Name"], "Zelqa")
        self.assertEqual(section["Exec"], '"' + program.replace("$", "\\\\$") + '" %u')

        # The entry is written first, then the default handler.
        text = wait_until(lambda: "x-scheme-handler/zelqa=" in (t := read_text(mimeapps)) and t, 10,
                          what="the default handler in mimeapps.list")
        self.assertIn("text/html=browser.desktop", text)
        self.assertIn("image/png=viewer.desktop;", text)
        defaults = configparser.RawConfigParser(interpolation=None)
        defaults.optionxform = str
        defaults.read_string(text)
        self.assertEqual(defaults["Default Applications"]["x-scheme-handler/zelqa"], ENTRY_NAME)

        # The desktop database is refreshed in the background.
        cache = os.path.join(self.session.data, "applications", "mimeinfo.cache")
        wait_until(lambda: os.path.exists(cache) and f"x-scheme-handler/zelqa={ENTRY_NAME};" in read_text(cache),
                   20, interval=0.2, what="the refreshed desktop database")
        wait_until(lambda: self.session.run_tool("gio", "mime", "x-scheme-handler/zelqa", check=False).stdout
                   .find(ENTRY_NAME) >= 0, 10, interval=0.5, what="gio to see the default handler")
        r = self.session.run_tool("gio", "open", "zelqa://open/docs", timeout=20, check=False)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.wait_path(app, "/docs", "gio's link to reach the running program")
        self.assertTrue(app.running(), app.stderr())

        # The next start finds its entry the default already and leaves the user's list as it is.
        app.stop()
        kept = "# kept\n" + read_text(mimeapps)
        with open(mimeapps, "w") as f:
            f.write(kept)
        os.remove(cache)
        again = self.session.launch(binary=program)
        again.window_id()
        wait_until(lambda: os.path.exists(cache), 20, interval=0.2, what="the desktop database refreshed again")
        self.assertEqual(read_text(mimeapps), kept)

    def test_handler_list_the_desktop_would_lose_is_left_alone(self):
        # Rewritten, a list that does not parse or has no handler group would lose what it holds.
        mimeapps = os.path.join(self.session.config, "mimeapps.list")
        for text in ("[Default Applications\ntext/html=browser.desktop\n",
                     "# notes\n[Shortcuts]\nmail=mailer.desktop\n"):
            with self.subTest(text=text):
                with open(mimeapps, "w") as f:
                    f.write(text)
                app = self.start()
                try:
                    line = wait_until(lambda: [l for l in app.stderr().splitlines() if "deep-link registration" in l],
                                      20, what="the registration line")[0]
                    self.assertIn(mimeapps + ": ", line)
                    self.assertEqual(read_text(mimeapps), text)
                finally:
                    app.stop()

    def test_registration_failure_is_one_line_and_links_still_route(self):
        # The applications directory cannot be created: a file stands in its way.
        with open(os.path.join(self.session.data, "applications"), "w") as f:
            f.write("")
        app = self.start("zelqa://open/start")
        self.wait_path(app, "/start", "the launch link")
        lines = [l for l in app.stderr().splitlines() if "deep-link" in l]
        self.assertEqual(len(lines), 1, app.stderr())
        self.assertTrue(lines[0].startswith("[zelqa-ai] runtime deep-link registration skipped: "), lines[0])


class EarlyLinkTest(TrayTestCase):
    """Links handed over while the first instance is still starting."""

    def reporting_pages(self, *paths):
        for path in paths:
            self.srv.page(path, f"<!doctype html><title>Workspace</title><script>{REPORT_JS}"
                                "report({shown: location.pathname})</script>")

    def shown(self):
        return [r["shown"] for r in list(self.srv.reports) if isinstance(r, dict) and "shown" in r]

    def name_owned(self):
        return self.bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                             "NameHasOwner", GLib.Variant("(s)", (INSTANCE_NAME,)), "(b)")[0]

    def test_second_launch_moments_after_the_first_is_shown(self):
        self.reporting_pages("/inbox")
        for delay in (0, 0.05, 0.1, 0.2):
            with self.subTest(delay=delay):
                self.srv.reports.clear()
                first = self.session.launch()
                time.sleep(delay)
                second = self.session.launch("zelqa://open/inbox")
                # At no delay either may win the name; the one that stays must show the link.
                ended = wait_until(lambda: [a for a in (first, second) if not a.running()], 20,
                                   what="one of the two launches to hand over")[0]
                self.assertEqual(ended.wait_exit(5), 0, ended.stderr())
                kept = second if ended is first else first
                try:
                    wait_until(lambda: "/inbox" in self.shown(), 30, what="the linked page")
                finally:
                    stop_process(kept.proc)
                    wait_until(lambda: not self.name_owned(), 10, what="the instance name to be free")

    def test_burst_of_hand_overs_during_start_ends_on_the_last(self):
        paths = [f"/p{i}" for i in range(20)]
        self.reporting_pages(*paths)
        app = self.session.launch()
        wait_until(self.name_owned, 20, interval=0.005, what="the instance name")
        # What a second launch sends, as fast as the bus takes it, in a known order.
        for path in paths:
            self.bus.call(INSTANCE_NAME, INSTANCE_PATH, "org.SingleInstance.DBus", "ExecuteCallback",
                          GLib.Variant("(ass)", ([ZELQA_BIN, "zelqa://open" + path], self.session.home)))
        self.wid = app.window_id()
        wait_until(lambda: "/p19" in self.shown(), 30, what="the last link's page")
        wait_until(lambda: app.is_viewable(self.wid), 10, what="the links to reveal the window")
        time.sleep(2)
        # Nothing older is loaded after it: the window stays on the last link.
        self.assertEqual(self.shown()[-1], "/p19", self.shown())


class NewestActionTest(TrayTestCase, AccessibleTestCase):
    """A check whose answer comes late never undoes what was done after it started."""

    CHECK_SECONDS = 1.5

    def setUp(self):
        super().setUp()
        self.check_status = 200

        def slow_checks(record):
            if record["headers"].get("User-Agent") == PROBE_USER_AGENT:
                time.sleep(self.CHECK_SECONDS)
                return self.check_status, {"Content-Type": "text/html; charset=utf-8"}, PAGE
            return 200, {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}, PAGE

        self.srv.routes["/"] = self.srv.routes["/inbox"] = slow_checks

    def hand_over(self, link):
        """What a second launch sends to the running instance."""
        self.bus.call(INSTANCE_NAME, INSTANCE_PATH, "org.SingleInstance.DBus", "ExecuteCallback",
                      GLib.Variant("(ass)", ([ZELQA_BIN, link], self.session.home)))

    def connect_now(self, app):
        """Opens the offline page in settings mode, where nothing checks on its own, and presses its
        first button, "Connect now", from the keyboard."""
        self.click("Offline & Server Settings")
        self.a11y.wait_document_uri(app.pid, lambda uri: uri == SETTINGS, 15, "the settings page")
        self.session.run_tool("xdotool", "windowfocus", "--sync", self.wid, check=False)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "Tab", "Return", check=False)

    def open_link(self, app, link, shown):
        """Hands `link` over and waits until the window shows `shown`."""
        self.hand_over(link)
        self.a11y.wait_document_uri(app.pid, lambda uri: uri.split("?")[0] == shown, 15, shown)

    def open_fragment_from_menu(self, app):
        """Opens /inbox, then "Open Link" from the context menu of its fragment link: the program's own
        navigation, which stays in the document."""
        inbox = self.srv.origin + "/inbox"
        self.open_link(app, "zelqa://open/inbox", inbox)
        time.sleep(1)
        loads = len(self.srv.page_loads("/inbox"))
        self.session.run_tool("xdotool", "mousemove", "--window", self.wid, "640", "400", "click", "3")
        wait_until(lambda: len(self.session.run_tool("xdotool", "search", "--all", "--onlyvisible", "--pid",
                                                     str(app.pid), "--name", "", check=False).stdout.split()) > 1,
                   10, what="the context menu")
        self.session.run_tool("xdotool", "key", "Down", "Return")
        self.a11y.wait_document_uri(app.pid, lambda uri: uri == inbox + "#section", 15, "the fragment")
        self.assertEqual(len(self.srv.page_loads("/inbox")), loads, "the fragment loaded the page again")

    def click_page(self, zone):
        """A real click on one of PAGE's links, which lie side by side across the window."""
        x = {"inbox": 200, "section": 640, "route": 1080}[zone]
        self.session.run_tool("xdotool", "mousemove", "--window", self.wid, str(x), "400", "click", "1")

    def test_the_newest_action_decides_what_the_window_shows(self):
        app = self.start(**A11Y_ENV)
        wait_until(lambda: self.srv.probes(), 20, what="the start-up check")
        time.sleep(self.CHECK_SECONDS + 0.5)
        home = self.srv.origin + "/"
        inbox = self.srv.origin + "/inbox"
        self.srv.page("/ticker", TICKER_PAGE)
        reload = lambda: self.click("Reload Workspace")
        on_home = lambda: self.open_link(app, "zelqa://open", home)
        # (what starts a check, what comes before it, the checks it makes before it navigates, what
        # comes meanwhile, what the window shows in the end).
        rows = [
            ("Reload Workspace", None, reload, 1, lambda: self.hand_over("zelqa://open/inbox"), inbox),
            ("Reload Workspace", None, reload, 1, lambda: self.click("Offline & Server Settings"), SETTINGS),
            ("Connect now on the offline page", None, lambda: self.connect_now(app), 2,
             lambda: self.hand_over("zelqa://open/inbox"), inbox),
            # Same-document navigations that add a history entry are newer: a followed fragment link,
            # pushState.
            ("Reload Workspace", on_home, reload, 1, lambda: self.click_page("section"), home + "#section"),
            ("Reload Workspace", on_home, reload, 1, lambda: self.click_page("route"), self.srv.origin + "/routed"),
            # The program's own navigation that stays in the document leaves nothing pending behind.
            ("Reload Workspace", lambda: self.open_fragment_from_menu(app), reload, 1,
             lambda: self.click_page("inbox"), inbox),
            # replaceState, here on a timer, adds no entry: Reload still loads the workspace.
            ("Reload Workspace", lambda: self.open_link(app, "zelqa://open/ticker", self.srv.origin + "/ticker"),
             reload, 1, lambda: None, home),
        ]
        for started_by, before, start, checks, meanwhile, shown in rows:
            with self.subTest(started_by=started_by, shown=shown):
                if before:
                    before()
                probes = len(self.srv.probes())
                began = time.monotonic()
                start()
                # The last check before the navigation has reached the server: its answer is late.
                last = wait_until(lambda: self.srv.probes()[probes + checks - 1:probes + checks], 20,
                                  what=f"{checks} check(s) after {started_by}")[0]
                meanwhile()
                time.sleep(max(0.0, last["time"] + self.CHECK_SECONDS + 1.5 - time.monotonic()))
                self.assertEqual(self.a11y.document_uris(app.pid), [shown], app.stderr())
                reloaded = [r for r in self.srv.page_loads("/") if r["time"] > began]
                self.assertEqual(bool(reloaded), shown == home, reloaded)
        self.assertTrue(app.running(), app.stderr())

    def test_a_server_saved_during_a_check_is_checked_and_opened(self):
        app = self.start(**A11Y_ENV)
        target = self.server()
        target.page("/", PAGE.decode())
        wait_until(lambda: self.srv.probes(), 20, what="the start-up check")
        time.sleep(self.CHECK_SECONDS + 0.5)
        # The old server now fails its checks, slowly; on the settings page nothing checks on its own.
        self.check_status = 503
        probes = len(self.srv.probes())
        self.connect_now(app)
        check = wait_until(lambda: self.srv.probes()[probes:probes + 1], 20, what="the check of the old server")[0]
        # From "Connect now" on to the address field, then type the new server and save it.
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "Tab", "Tab", "Tab", "Tab", "ctrl+a")
        self.session.run_tool("xdotool", "type", "--delay", "10", target.origin, timeout=30)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "Return")
        path = os.path.join(self.session.app_config_dir, "workspace.json")
        wait_until(lambda: target.origin in read_text(path), 10, what="the new server to be saved")
        self.assertLess(time.monotonic(), check["time"] + self.CHECK_SECONDS, "saved after the check ended")

        self.a11y.wait_document_uri(app.pid, lambda uri: uri == target.origin + "/", 20, "the new server opened")
        self.assertTrue(target.probes())
        self.assertTrue(app.running(), app.stderr())


SETTINGS = "zelqa-shell://localhost/index.html?settings=1"
# Three links side by side across the window: another page, a fragment, and an in-app route.
PAGE = f"""<!doctype html><title>Workspace</title><style>a {{position: fixed; top: 0; height: 100%;
width: 33%}}</style><a href="/inbox" style="left: 0">inbox</a><a href="#section" style="left: 33%">section</a>
<a id=route href="/routed" style="left: 66%">route</a><script>{REPORT_JS}
route.onclick = event => {{ event.preventDefault(); history.pushState(null, "", "/routed"); }};
report({{shown: location.pathname}})</script>""".encode()
# A page that rewrites its address on a timer, as pages do on scroll.
TICKER_PAGE = """<!doctype html><title>Workspace</title><script>let n = 0;
setInterval(() => history.replaceState(null, "", "/ticker?n=" + (++n)), 50);</script>"""


if __name__ == "__main__":
    unittest.main()
