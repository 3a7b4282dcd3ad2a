"""The session bus going away under a running program with its tray icon up: the program, its window and
its page stay, and nothing more is asked of the gone bus."""
import os
import time
import unittest

from harness import REPORT_JS, E2ETestCase, wait_until

# Reports a beat every 200 ms, which shows the page still runs.
PAGE = """<!doctype html><title>Workspace</title><body><script>%s
let beat = 0;
setInterval(function () { report({kind: 'beat', n: ++beat}); }, 200);
</script>""" % REPORT_JS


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


if __name__ == "__main__":
    unittest.main()
