"""Returns to the workspace that nobody asked for: a workspace page that fails to load shows the offline
page with the failure, which brings the workspace back once it loads again; a page that always fails,
or takes its web process down on every load, is opened again at most three times within a minute, and
then the offline page waits for the user, paused."""
import os
import signal
import time
import unittest

from accessibility import A11Y_ENV, AccessibleTestCase
from harness import REPORT_JS, wait_until

WORKSPACE_PAGE = f"""<!doctype html><title>Workspace</title>
<script>{REPORT_JS}
report({{kind: "landed", href: location.href}});
</script><p>workspace"""

OFFLINE = "zelqa-shell://localhost/index.html?"
FAILED_LOAD = "reason=The+workspace+page+did+not+load%3A+"
STOP_LINE = "automatic returns stop"


def cut_short(_record):
    """200 with a body announced longer than what is sent before the connection closes."""
    def chunks():
        yield b"<!doctype html><title>Workspace</title><p>half"
        raise ConnectionAbortedError
    return 200, {"Content-Type": "text/html; charset=utf-8", "Content-Length": "100000"}, chunks()


class AutomaticReturnsTest(AccessibleTestCase):

    def workspace_server(self):
        """A workspace whose start page is cut short while `srv.broken` is set."""
        srv = self.server()
        srv.broken = True
        sound = (200, {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"},
                 WORKSPACE_PAGE.encode())
        srv.routes["/"] = lambda record: cut_short(record) if srv.broken else sound
        return srv

    def landed(self, srv):
        return [r for r in list(srv.reports) if isinstance(r, dict) and r.get("kind") == "landed"]

    def test_a_failed_load_shows_the_offline_page_which_brings_the_workspace_back(self):
        srv = self.workspace_server()
        app, launched = self.launch(srv)

        uri = self.a11y.wait_document_uri(app.pid, lambda u: u.startswith(OFFLINE), 15,
                                          "the offline page in place of the engine's error page")
        self.assertIn(FAILED_LOAD + "Connection+terminated+unexpectedly", uri)
        time.sleep(max(0.0, launched + 3 - time.monotonic()))
        srv.broken = False

        wait_until(lambda: self.landed(srv), 40 - (time.monotonic() - launched), interval=0.2,
                   what="the workspace back on its own")
        self.assertEqual(self.landed(srv)[0]["href"], srv.origin + "/")
        self.assertNotIn(STOP_LINE, app.stderr())
        self.assertTrue(app.running(), app.stderr())

    def test_a_page_that_always_fails_is_not_loaded_forever_and_a_link_brings_it_back(self):
        srv = self.workspace_server()
        app, launched = self.launch(srv)
        wid = app.window_id()

        uri = self.a11y.wait_document_uri(app.pid, lambda u: u.startswith(OFFLINE) and "paused=1" in u, 40,
                                          "the offline page, paused")
        self.assertIn(FAILED_LOAD + "Connection+terminated+unexpectedly", uri)
        # No loop: the first load and three automatic returns, then nothing more.
        time.sleep(max(0.0, launched + 45 - time.monotonic()))
        self.assertEqual(len(srv.page_loads("/")), 4, app.stderr())
        self.assertEqual(app.stderr().count(STOP_LINE), 1, app.stderr())
        text = app.page_text(wid)
        self.assertIn("The workspace page did not load: Connection terminated unexpectedly", text)
        self.assertIn("Auto-reconnect paused. Click Connect now to retry.", text)

        srv.broken = False
        srv.page("/inbox", WORKSPACE_PAGE)
        second = self.session.launch("zelqa://open/inbox", env=self.session.env(**A11Y_ENV))
        self.assertEqual(second.wait_exit(15), 0, second.stderr())
        wait_until(lambda: self.landed(srv), 15, interval=0.2, what="the linked workspace page")
        self.assertEqual(self.landed(srv)[0]["href"], srv.origin + "/inbox")
        self.assertTrue(app.running(), app.stderr())

    def test_a_web_process_that_ends_on_every_load_is_replaced_three_times_a_minute(self):
        srv = self.server()
        srv.page("/", WORKSPACE_PAGE)
        app, _ = self.launch(srv)

        def end_web_process(loads):
            """Waits for the workspace's load number `loads`, then ends its web process."""
            wait_until(lambda: len(self.landed(srv)) >= loads, 15, interval=0.1,
                       what=f"workspace load {loads}")
            for pid in app.children("WebKitWebProcess"):
                os.kill(pid, signal.SIGKILL)

        # A single end recovers at once, and so do the next two.
        for loads in (1, 2, 3):
            end_web_process(loads)
            started = time.monotonic()
            wait_until(lambda: len(self.landed(srv)) > loads, 10, interval=0.1,
                       what=f"the workspace after web process end {loads}")
            self.assertLess(time.monotonic() - started, 5)
        end_web_process(4)

        uri = self.a11y.wait_document_uri(app.pid, lambda u: u.startswith(OFFLINE) and "paused=1" in u, 15,
                                          "the offline page, paused")
        self.assertIn("reason=The+workspace%27s+web+process+crashed", uri)
        time.sleep(8)  # room for an unwanted return
        self.assertEqual(len(self.landed(srv)), 4)
        self.assertEqual(len(srv.page_loads("/")), 4)
        self.assertEqual(app.stderr().count(STOP_LINE), 1, app.stderr())
        self.assertTrue(app.running(), app.stderr())

    def turn_auto_reconnect_on(self, app, wid):
        """From the keyboard, as a user would, once the paused page's script has set the switch: it is
        the page's second stop."""
        self.a11y.wait_button(app.pid, "Auto-reconnect: OFF", 15)
        self.session.run_tool("xdotool", "windowfocus", "--sync", wid)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "Tab", "Tab", "space")

    def test_auto_reconnect_turned_on_on_the_paused_page_is_the_users_try(self):
        srv = self.workspace_server()
        app, _ = self.launch(srv)
        wid = app.window_id()
        paused = lambda uri: uri.startswith(OFFLINE) and "paused=1" in uri  # noqa: E731
        self.a11y.wait_document_uri(app.pid, paused, 40, "the offline page, paused")
        wait_until(lambda: app.stderr().count(STOP_LINE) == 1, 10, what="the stop line")
        self.assertEqual(len(srv.page_loads("/")), 4, app.stderr())

        # Still failing: the user's try loads the page once, and the returns after it stop again.
        self.turn_auto_reconnect_on(app, wid)
        wait_until(lambda: len(srv.page_loads("/")) >= 8, 45, interval=0.2,
                   what="the user's load and three automatic returns")
        wait_until(lambda: app.stderr().count(STOP_LINE) == 2, 15, what="the returns to stop again")
        self.a11y.wait_document_uri(app.pid, paused, 15, "the offline page, paused again")
        time.sleep(8)  # room for an unwanted return
        self.assertEqual(len(srv.page_loads("/")), 8, app.stderr())

        # Sound again while the returns are still spent: turning it on opens the workspace, and no
        # stop is reported since nothing was refused.
        srv.broken = False
        self.turn_auto_reconnect_on(app, wid)
        wait_until(lambda: self.landed(srv), 15, interval=0.2, what="the workspace opened by the user's try")
        self.assertEqual(self.landed(srv)[0]["href"], srv.origin + "/")
        self.assertEqual(app.stderr().count(STOP_LINE), 2, app.stderr())
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
