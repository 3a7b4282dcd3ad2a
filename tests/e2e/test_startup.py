"""Start-up: single instance, the main window, closing hides, the ends of the process."""
import os
import re
import socketserver
import subprocess
import threading
import time
import unittest

from harness import E2ETestCase, Session, wait_until, stop_process


class MainWindowTest(E2ETestCase):
    def test_window_title_size_minimum_and_close_hides(self):
        srv = self.server()
        self.session.write_workspace(srv.origin)
        app = self.session.launch()
        wid = app.window_id()
        info = self.session.run_tool("xwininfo", "-id", wid).stdout
        self.assertIn("Width: 1280", info)
        self.assertIn("Height: 840", info)
        hints = self.session.run_tool("xprop", "-id", wid, "WM_NORMAL_HINTS").stdout
        self.assertRegex(hints, r"minimum size: 420 by 640")
        title = self.session.run_tool("xprop", "-id", wid, "_NET_WM_NAME").stdout
        self.assertIn('"Zelqa"', title)
        # The window opens on the saved workspace origin.
        srv.wait_request(lambda r: r["path"] == "/", 20, "the workspace page")

        wait_until(lambda: app.is_viewable(wid), 10, what="the window to be mapped")
        # A close request from the window manager's side (WM_DELETE_WINDOW) hides the window.
        app.request_close(wid)
        wait_until(lambda: not app.is_viewable(wid), 10, what="the window to hide")
        time.sleep(0.5)
        self.assertTrue(app.running(), app.stderr())


    def test_window_fits_the_screen_and_carries_its_icon_at_several_sizes(self):
        # Screen, then the inner size and minimum it gets: kept where it fits, else within the screen.
        cases = [("1920x1080", (1280, 840), (420, 640)), ("1024x600", None, None)]
        for screen, size, minimum in cases:
            with self.subTest(screen=screen):
                session = self.session if screen == self.session.screen else Session(screen=screen)
                if session is not self.session:
                    self.addCleanup(session.close)
                srv = self.server()
                session.write_workspace(srv.origin)
                app = session.launch()
                wid = app.window_id()
                wait_until(lambda: app.is_viewable(wid), 10, what="the window to be mapped")
                screen_w, screen_h = (int(n) for n in screen.split("x"))

                info = session.run_tool("xwininfo", "-id", wid).stdout
                geometry = {key: int(re.search(rf"{key}:\s+(-?\d+)", info).group(1))
                            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
                x, y = geometry["Absolute upper-left X"], geometry["Absolute upper-left Y"]
                w, h = geometry["Width"], geometry["Height"]
                self.assertTrue(0 <= x and x + w <= screen_w and 0 <= y and y + h <= screen_h,
                                f"{w}x{h}+{x}+{y} on {screen}")
                hints = session.run_tool("xprop", "-id", wid, "WM_NORMAL_HINTS").stdout
                min_w, min_h = (int(n) for n in re.search(r"minimum size: (\d+) by (\d+)", hints).groups())
                self.assertTrue(0 < min_w <= screen_w and 0 < min_h <= screen_h, hints)
                if size:
                    self.assertEqual((w, h), size)
                    self.assertEqual((min_w, min_h), minimum)
                self.assertEqual(icon_sizes(session, wid), [(n, n) for n in (16, 24, 32, 48, 64, 128, 256)])
                stop_process(app.proc)

    def test_a_work_area_under_the_sanity_floor_counts_as_unknown(self):
        # Work area a window manager announces, screen, then the inner size the window gets: a real
        # panel is honoured, a work area no window fits in gives way to the screen's size.
        cases = [((0, 32, 1024, 568), "1024x600", (1024, 520)),
                 ((0, 0, 1920, 40), "1920x1080", (1280, 840)),
                 ((0, 0, 1, 1), "1920x1080", (1280, 840))]
        for area, screen, size in cases:
            with self.subTest(area=area, screen=screen):
                session = Session(screen=screen)
                self.addCleanup(session.close)
                self.addCleanup(announce_work_area(session, area))
                srv = self.server()
                session.write_workspace(srv.origin)
                app = session.launch()
                wid = app.window_id()
                wait_until(lambda: app.is_viewable(wid), 10, what="the window to be mapped")
                info = session.run_tool("xwininfo", "-id", wid).stdout
                got = tuple(int(re.search(rf"{key}:\s+(\d+)", info).group(1)) for key in ("Width", "Height"))
                self.assertEqual(got, size)
                stop_process(app.proc)


def announce_work_area(session, area):
    """Plays the part of a window manager that announces `area` (x, y, width, height) as the work area of
    the screen: the check window and the properties EWMH asks for. Gives the function that ends it."""
    from Xlib import X, Xatom, display
    d = display.Display(session.display)
    root = d.screen().root
    check = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    atom = d.intern_atom
    for window in (root, check):
        window.change_property(atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [check.id])
    check.change_property(atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, b"work-area")
    root.change_property(atom("_NET_SUPPORTED"), Xatom.ATOM, 32, [atom("_NET_WORKAREA")])
    root.change_property(atom("_NET_NUMBER_OF_DESKTOPS"), Xatom.CARDINAL, 32, [1])
    root.change_property(atom("_NET_CURRENT_DESKTOP"), Xatom.CARDINAL, 32, [0])
    root.change_property(atom("_NET_WORKAREA"), Xatom.CARDINAL, 32, list(area))
    d.sync()
    # The properties name a window of this connection: it stays open until the test ends.
    return d.close


def icon_sizes(session, wid):
    """The sizes in the window's _NET_WM_ICON, each checked to carry its whole picture."""
    from Xlib import X, display
    d = display.Display(session.display)
    try:
        window = d.create_resource_object("window", int(wid))
        prop = window.get_full_property(d.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
    finally:
        d.close()
    values = list(prop.value) if prop else []
    sizes = []
    while len(values) >= 2:
        w, h = values[0], values[1]
        pixels = values[2:2 + w * h]
        assert len(pixels) == w * h and any(pixels), f"icon {w}x{h} is cut short or blank"
        sizes.append((w, h))
        values = values[2 + w * h:]
    return sorted(sizes)


# Enters the folder named by the first argument (removing it when the second is "remove"), then runs the rest.
IN_FOLDER = 'cd "$1" && { [ "$2" != remove ] || rmdir "$1"; } && shift 2 && exec "$@"'


class SingleInstanceTest(E2ETestCase):
    def start_first_and_monitor(self):
        srv = self.server()
        self.session.write_workspace(srv.origin)
        first = self.session.launch()
        first.window_id()
        self.monitor_log = os.path.join(self.session.root, "monitor.log")
        with open(self.monitor_log, "w") as out:
            monitor = subprocess.Popen(
                ["dbus-monitor", "--session", "interface='org.SingleInstance.DBus'"],
                env=self.session.env(), stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(stop_process, monitor)
        time.sleep(0.5)
        return first

    def handed_over(self, count):
        """The strings of the first `count` ExecuteCallback calls: the arguments, then the folder."""
        def calls():
            with open(self.monitor_log, encoding="utf-8") as f:
                blocks = f.read().split("member=ExecuteCallback")[1:]
            # A call's strings end where the bus's next message begins.
            found = [re.findall(r'string "([^"]*)"', re.split(r"\n(?:method|signal|error) ", b)[0]) for b in blocks]
            return len(found) >= count and found
        return wait_until(calls, 5, what=f"{count} ExecuteCallback calls")[:count]

    def test_second_launch_hands_over_and_exits_zero(self):
        first = self.start_first_and_monitor()
        # Options that GTK knows reach the first instance too.
        args = ["--flag", "--class", "Probe", "--name=kept", "zelqa://open/docs", "--", "x"]
        second = self.session.launch(*args)
        started = time.monotonic()
        self.assertEqual(second.wait_exit(10), 0, second.stderr())
        self.assertLess(time.monotonic() - started, 10)
        self.assertEqual(self.handed_over(1), [[os.environ["ZELQA_BIN"], *args, self.session.home]])
        with open(self.monitor_log) as f:
            self.assertIn("path=/ai/zelqa/app/SingleInstance", f.read())
        self.assertTrue(first.running())
        # The second launch opened no window of its own.
        r = self.session.run_tool("xdotool", "search", "--all", "--pid", str(second.pid), "--name", ".", check=False)
        self.assertEqual(r.stdout.strip(), "")


    def test_bytes_that_are_not_utf8_are_handed_over_as_replacement_characters(self):
        self.start_first_and_monitor()
        latin1_folder = os.path.join(self.session.home.encode(), b"d\xe9p\xf4t")
        os.mkdir(latin1_folder)
        removed_folder = os.path.join(self.session.root, "removed")
        os.mkdir(removed_folder)
        cases = [  # folder, remove it, arguments; what the first instance receives
            (latin1_folder, "keep", [b"caf\xe9", b"ok"],
             ["caf\ufffd", "ok", self.session.home + "/d\ufffdp\ufffdt"]),
            (removed_folder.encode(), "remove", [b"\xff\xfe", b"zelqa://open/x\x80y"],
             ["\ufffd\ufffd", "zelqa://open/x\ufffdy", ""]),
        ]
        expected = []
        for folder, remove, args, received in cases:
            # GLib's criticals end the process here instead of passing unnoticed.
            second = self.session.launch("-c", IN_FOLDER, "sh", folder, remove, os.environ["ZELQA_BIN"], *args,
                                         binary="/bin/sh", env=self.session.env(G_DEBUG="fatal-criticals"))
            self.assertEqual(second.wait_exit(10), 0, second.stderr())
            self.assertNotIn("CRITICAL", second.stderr())
            expected.append([os.environ["ZELQA_BIN"], *received])
        self.assertEqual(self.handed_over(len(cases)), expected)


class FirstLineRecorder(socketserver.ThreadingMixIn, socketserver.TCPServer):
    """A loopback "proxy" that records the first line of each connection and answers nothing: it shows
    which host the program asks for without letting it reach any."""
    daemon_threads = True
    allow_reuse_address = True

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            self.server.lines.append(self.rfile.readline(4096).decode("latin-1").strip())

    def __init__(self):
        super().__init__(("127.0.0.1", 0), self.Handler)
        self.lines = []
        threading.Thread(target=self.serve_forever, daemon=True).start()

    @property
    def url(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def close(self):
        self.shutdown()
        self.server_close()


class OddFilesTest(E2ETestCase):
    def test_fifos_in_place_of_the_files_read_at_start(self):
        proxy = FirstLineRecorder()
        self.addCleanup(proxy.close)
        os.makedirs(self.session.app_config_dir)
        # Nobody ever writes to them: opening one to read would wait for good.
        os.mkfifo(os.path.join(self.session.app_config_dir, "workspace.json"))
        os.mkfifo(os.path.join(self.session.config, "mimeapps.list"))
        app = self.session.launch(env=self.session.env(https_proxy=proxy.url, HTTPS_PROXY=proxy.url))
        app.window_id(timeout=30)
        # An unreadable workspace file means the default origin.
        wait_until(lambda: any(line.startswith("CONNECT app.zelqa.ai:443 ") for line in proxy.lines), 30,
                   what="a request for the default origin")
        # The setup step ran to its end: the handler list is reported as unreadable, not waited on.
        line = wait_until(lambda: [l for l in app.stderr().splitlines() if "deep-link registration" in l], 20,
                          what="the registration line")[0]
        self.assertIn("mimeapps.list: not a regular file", line)
        second = self.session.launch("zelqa://open/docs")
        self.assertEqual(second.wait_exit(15), 0, second.stderr())
        self.assertTrue(app.running(), app.stderr())


class NoSessionBusTest(E2ETestCase):
    bus = False

    def test_runs_as_first_instance_without_a_bus(self):
        srv = self.server()
        self.session.write_workspace(srv.origin)
        app = self.session.launch()
        app.window_id()
        self.assertTrue(app.running())


class NoDisplayTest(E2ETestCase):
    display = False

    def test_aborts_before_any_handover(self):
        app = self.session.launch(env=self.session.env(DISPLAY=None, ASAN_OPTIONS="detect_leaks=0:handle_abort=0"))
        code = app.wait_exit(20)
        self.assertEqual(code, -6, app.stderr())  # SIGABRT
        self.assertNotIn("failed to forward", app.stderr())


if __name__ == "__main__":
    unittest.main()
