"""The route task at start-up: an unreachable workspace sends the window to the offline page with the
probe's reason, a reachable one keeps it on the workspace; a web process that ends runs it again."""
import os
import signal
import time
import unittest

from accessibility import AccessibleTestCase
from harness import REPORT_JS, wait_until

OFFLINE_503 = "zelqa-shell://localhost/index.html?reason=Workspace+server+returned+HTTP+503"
PROBE_TIMEOUT = 3.0


class RouteTaskTest(AccessibleTestCase):

    def test_unreachable_workspace_sends_the_window_to_the_offline_page_with_the_reason(self):
        srv = self.server()
        srv.status_override = 503
        app, started = self.launch(srv)

        # The route task's probe, then the offline page's own check of the same origin through its
        # page command: the page is up and its commands are answered.
        wait_until(lambda: len(srv.probes()) >= 2, 10, what="the offline page's own probe")
        first, second = srv.probes()[:2]
        self.assertEqual(first["path"], "/")
        self.assertEqual(first["headers"].get("Cache-Control"), "no-cache")
        self.assertLess(second["time"] - started, PROBE_TIMEOUT + 0.5, app.stderr())

        uri = self.a11y.wait_document_uri(app.pid, lambda u: u.startswith("zelqa-shell:"), 10,
                                          "the offline page in the window")
        self.assertEqual(uri, OFFLINE_503)
        self.assertTrue(app.running(), app.stderr())

    def test_reachable_workspace_keeps_the_window_where_it_is(self):
        srv = self.server()
        later_ms = int((PROBE_TIMEOUT + 1.5) * 1000)
        srv.page("/", "<!doctype html><title>Workspace</title><script>" + REPORT_JS + """
            report({phase: 'load', href: location.href});
            setTimeout(() => report({phase: 'later', href: location.href}), %d);
            </script>""" % later_ms)
        app, started = self.launch(srv)

        wait_until(lambda: srv.probes(), 10, what="the route task's probe")
        later = srv.wait_report(lambda r: isinstance(r, dict) and r.get("phase") == "later", 20,
                                "the workspace page still there after the probe")[0]
        self.assertEqual(later["href"], srv.origin + "/")
        self.assertGreater(time.monotonic() - started, PROBE_TIMEOUT)
        # One page load and one probe: nothing navigated the window again, and no offline page checked.
        self.assertEqual(len(srv.page_loads("/")), 1)
        self.assertEqual(len(srv.probes()), 1)
        self.assertEqual(self.a11y.document_uris(app.pid), [srv.origin + "/"])

    def test_a_web_process_that_ends_is_replaced_by_the_workspace_again(self):
        srv = self.server()
        srv.page("/", "<!doctype html><title>Workspace</title><script>" + REPORT_JS +
                 "report({phase: 'load', href: location.href});</script>")
        app, _ = self.launch(srv)

        def loaded():
            return [r for r in list(srv.reports) if isinstance(r, dict) and r.get("phase") == "load"]

        wait_until(loaded, 20, what="the workspace page")
        wait_until(lambda: srv.probes(), 10, what="the route task's probe")
        for ended in (1, 2):
            web = wait_until(lambda: app.children("WebKitWebProcess"), 10, what="the web process")
            probes, loads = len(srv.probes()), len(loaded())
            for pid in web:
                os.kill(pid, signal.SIGKILL)
            # The route task again: its probe, then the workspace's start page, whose script runs in a
            # new web process.
            wait_until(lambda: len(loaded()) > loads, 10, what=f"the workspace after web process end {ended}")
            time.sleep(1.0)   # room for a second, unwanted recovery
            self.assertEqual(len(srv.probes()), probes + 1)
            self.assertEqual(len(loaded()), loads + 1)
            self.assertEqual(loaded()[-1]["href"], srv.origin + "/")
            self.assertTrue(set(app.children("WebKitWebProcess")).isdisjoint(web))
        lines = [line for line in app.stderr().splitlines() if "web process" in line]
        self.assertEqual(len(lines), 2, app.stderr())
        for line in lines:
            self.assertIn("crashed", line)
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
