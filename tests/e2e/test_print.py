"""Printing: a page's print dialog opens only in answer to a click or key press, once per action, and no
dialog outlives Quit or a termination signal."""
import signal
import time
import unittest

from harness import REPORT_JS, E2ETestCase, wait_until
from status_notifier import ITEM_INTERFACE, BusClient

# What the program says once for a burst of refused print requests.
REFUSED_LINE = "refused a page's request to print without a click or key press"

# A page that asks to print three times from a timer, then twice for each click on it.
PRINT_PAGE = """<!doctype html>
<meta charset="utf-8">
<title>print</title>
<style>html, body { margin: 0; height: 100%; }
button { position: fixed; inset: 0; width: 100%; height: 100%; }</style>
<button id="print">print</button>
<script>""" + REPORT_JS + """
var printed = 0;
document.getElementById('print').addEventListener('click', function () {
  print();
  report({kind: 'printed', n: ++printed});
  print();
  report({kind: 'printed', n: ++printed});
});
var asked = 0;
var timer = setInterval(function () {
  print();
  if (++asked === 3) { clearInterval(timer); report({kind: 'timer-done'}); }
}, 300);
</script>
"""


class PrintTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.workspace = self.server()
        self.workspace.page("/", PRINT_PAGE)
        self.session.write_workspace(self.workspace.origin)

    def start(self):
        self.workspace.reports.clear()
        app = self.session.launch()
        self.wid = app.window_id()
        wait_until(lambda: app.is_viewable(self.wid), 10, what="the window to be mapped")
        self.workspace.wait_report(lambda r: r.get("kind") == "timer-done", 30, what="the timer's print requests")
        return app

    def others(self, app):
        """The program's visible windows other than the main one."""
        r = self.session.run_tool("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid), "--name", "",
                                  check=False)
        return [w for w in r.stdout.split() if w != self.wid]

    def print_dialog(self, app):
        """Clicks the page's print button; returns the dialog that opens."""
        self.session.run_tool("xdotool", "mousemove", "--window", self.wid, "400", "300", "click", "1")
        return wait_until(lambda: self.others(app), 20, what="the print dialog")[0]

    def quit_from_tray(self):
        bus = BusClient(self.session.bus_address)
        self.addCleanup(bus.close)
        name, path = wait_until(lambda: self.session.watcher.items() and self.session.watcher.items()[-1], 20,
                                what="the tray item")
        menu = bus.properties(name, path, ITEM_INTERFACE)["Menu"]
        entry = next(e for e in bus.menu_layout(name, menu) if e["label"] == "Quit Zelqa")
        bus.click(name, menu, entry["id"])

    def test_a_page_prints_once_per_click_and_never_on_its_own(self):
        app = self.start()
        # Nobody touched the window: nothing opened, and one line says so.
        time.sleep(1)
        self.assertEqual(self.others(app), [])
        self.assertEqual(app.stderr().count(REFUSED_LINE), 1, app.stderr())

        # A click opens the dialog once; the second request of the same click opens nothing.
        dialog = self.print_dialog(app)
        self.session.run_tool("xdotool", "windowfocus", "--sync", dialog, "key", "Escape")
        self.workspace.wait_report(lambda r: r.get("kind") == "printed" and r.get("n") == 2, 20,
                                   what="both print requests of the click to return")
        time.sleep(1)
        self.assertEqual(self.others(app), [])
        self.assertTrue(app.running(), app.stderr())

    def test_quit_and_termination_signals_end_the_program_under_an_open_print_dialog(self):
        for how in (signal.SIGTERM, "Quit", signal.SIGINT, signal.SIGHUP):
            with self.subTest(how=str(how)):
                app = self.start()
                self.addCleanup(app.stop)
                self.print_dialog(app)
                if how == "Quit":
                    self.quit_from_tray()
                else:
                    app.proc.send_signal(how)
                self.assertEqual(app.wait_exit(15), 0, app.stderr())


if __name__ == "__main__":
    unittest.main()
