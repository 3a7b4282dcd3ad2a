"""The session bus going away under a running program with its tray icon up: the program, its window,
its page and a download under way stay, and nothing more is asked of the gone bus."""
import os
import threading
import time
import unittest

from harness import REPORT_JS, E2ETestCase, wait_until

# Reports a beat every 200 ms, which shows the page still runs.
PAGE = """<!doctype html><title>Workspace</title><body><script>%s
let beat = 0;
setInterval(function () { report({kind: 'beat', n: ++beat}); }, 200);
</script>""" % REPORT_JS


# Starts one download from a link with the download attribute.
DOWNLOAD_PAGE = """<!doctype html><title>Workspace</title><body><script>%s
window.addEventListener('load', function () {
  const link = document.createElement('a');
  link.href = '/slow';
  link.download = '';
  document.body.appendChild(link);
  link.click();
});
</script>""" % REPORT_JS
SLOW_NAME = "archive.bin"
SLOW_CHUNK = b"s" * 20_000
SLOW_CHUNKS = 40
DROPPED = "a download ended without a result; it is reported as failed"


class SlowFile:
    """A download that trickles for a few seconds; `held` lets the body go on once set."""

    def __init__(self):
        self.sent = 0
        self.held = threading.Event()

    def __call__(self, record):
        headers = {"Content-Type": "application/octet-stream",
                   "Content-Disposition": f'attachment; filename="{SLOW_NAME}"',
                   "Content-Length": str(len(SLOW_CHUNK) * SLOW_CHUNKS), "Cache-Control": "no-store"}
        return 200, headers, self.body()

    def body(self):
        for n in range(SLOW_CHUNKS):
            if n == SLOW_CHUNKS // 4:
                # A quarter is on its way when the test ends the bus; the rest follows after.
                self.held.wait(20)
            yield SLOW_CHUNK
            self.sent += 1
            time.sleep(0.05)


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class SessionBusGoneTest(E2ETestCase):
    def test_program_window_and_page_outlive_the_bus(self):
        self.assertIsNotNone(self.session.watcher, "the test needs a tray host on the bus")
        srv = self.server()
        srv.page("/", PAGE)
        self.session.write_workspace(srv.origin)
        app = self.session.launch()
        wid = app.window_id()
        # The tray icon is up: the indicator library holds its connection to the bus.
        wait_until(lambda: self.session.watcher.items(), 20, what="the indicator to register")
        srv.wait_report(lambda r: r.get("kind") == "beat", 30, what="the page to run")

        self.session.dbus.kill()
        self.session.dbus.wait(5)
        time.sleep(5)

        # The program ends by SIGTERM, which it now takes as Quit: its exit code alone tells nothing.
        self.assertTrue(app.running(), f"the program ended with the bus; stderr:\n{app.stderr()}")
        name = self.session.run_tool("xprop", "-id", wid, "_NET_WM_NAME", check=False).stdout
        self.assertIn('"Zelqa"', name)
        self.assertTrue(app.is_viewable(wid))
        now = time.monotonic()
        srv.wait_request(lambda r: r["path"] == "/report" and r["time"] > now, 5,
                         what="the page to report after the bus went")

        # Nothing keeps asking the gone bus: the program idles and writes no flood of errors.
        before = cpu_seconds(app.pid)
        time.sleep(3)
        self.assertLess(cpu_seconds(app.pid) - before, 1.0, "the program is busy after the bus went")
        self.assertLess(len(app.stderr().splitlines()), 10, app.stderr())
        self.assertTrue(app.running(), app.stderr())

    def test_a_download_under_way_when_the_bus_goes_completes_or_fails_without_leftovers(self):
        srv = self.server()
        srv.page("/", DOWNLOAD_PAGE)
        slow = SlowFile()
        srv.routes["/slow"] = slow
        with open(os.path.join(self.session.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        downloads = os.path.join(self.session.home, "Downloads")
        os.makedirs(downloads)
        # A file that was there before the download is not its to remove.
        kept = os.path.join(downloads, "notes.txt")
        with open(kept, "wb") as f:
            f.write(b"kept")
        self.session.write_workspace(srv.origin)
        app = self.session.launch()
        app.window_id()
        wait_until(lambda: slow.sent >= SLOW_CHUNKS // 4, 30, what="the download to start")
        time.sleep(0.5)

        self.session.dbus.kill()
        self.session.dbus.wait(5)
        time.sleep(2)
        slow.held.set()

        # The engine's network process may end with the bus and drop the download: then it is a
        # failed download, reported as one, and none of its files stay. If it lives on, the
        # download completes.
        path = os.path.join(downloads, SLOW_NAME)
        full = len(SLOW_CHUNK) * SLOW_CHUNKS
        ours = lambda: sorted(set(os.listdir(downloads)) - {"notes.txt"})
        complete = lambda: ours() == [SLOW_NAME] and os.path.getsize(path) == full
        try:
            wait_until(lambda: not ours() or complete(), 30, what="the download to complete or go")
        except AssertionError:
            self.fail(f"left in Downloads: {ours()}; stderr:\n{app.stderr()}")
        if complete():
            with open(path, "rb") as f:
                self.assertEqual(f.read(), SLOW_CHUNK * SLOW_CHUNKS)
            self.assertNotIn(DROPPED, app.stderr())
        else:
            wait_until(lambda: DROPPED in app.stderr(), 10, what="the failed download to be logged")
            self.assertEqual(app.stderr().count(DROPPED), 1, app.stderr())
        with open(kept, "rb") as f:
            self.assertEqual(f.read(), b"kept")
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
