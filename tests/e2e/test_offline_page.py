"""The offline page in the real window: shown when the workspace server fails, its own checks on their
schedule, the hand-over once the server answers, and a server typed on the page saved and opened."""
import os
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from harness import REPORT_JS, E2ETestCase, wait_until

# A workspace start page that tells the server where it landed and who loaded it.
WORKSPACE_PAGE = f"""<!doctype html><title>Workspace</title>
<script>{REPORT_JS}
report({{kind: "landed", href: location.href, agent: navigator.userAgent}});
</script><p>workspace"""


def log(text):
    sys.stderr.write(f"[offline-page] {text}\n")
    sys.stderr.flush()


def save_screenshot(session, name):
    """Keeps a picture of the whole screen for people to look at; never part of a verdict."""
    folder = os.path.join(os.environ.get("ZELQA_BUILD_DIR") or tempfile.gettempdir(), "e2e-artifacts")
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    try:
        r = session.run_tool("import", "-window", "root", path, timeout=20, check=False)
        log(f"screenshot {path}" if r.returncode == 0 else f"screenshot failed: {r.stderr.strip()}")
    except (OSError, subprocess.TimeoutExpired) as e:  # imagemagick missing or stuck
        log(f"screenshot failed: {e}")


class OfflinePageTest(E2ETestCase):
    def assert_probe_requests(self, requests):
        """The probe's requests (told apart by its user agent) are plain checks of the start page."""
        for r in requests:
            self.assertEqual((r["method"], r["path"]), ("GET", "/"))
            self.assertEqual(r["headers"].get("Cache-Control"), "no-cache")

    def landing(self, srv, after):
        """Waits for the window to show the workspace start page: the web view's own GET of "/" after
        `after`, and the report of that page's script. Returns (request, report)."""
        load = wait_until(lambda: [r for r in srv.page_loads("/") if r["time"] > after], 15,
                          what="the web view to load the workspace")[0]
        report = srv.wait_report(lambda r: r.get("kind") == "landed", 15, what="the workspace page's script")[0]
        self.assertEqual(report["href"], srv.origin + "/")
        self.assertEqual(load["method"], "GET")
        self.assertTrue(load["headers"].get("User-Agent"))  # the web view's own, not the probe's
        self.assertEqual(report["agent"], load["headers"]["User-Agent"])
        return load, report

    def test_failing_server_shows_the_page_which_checks_on_schedule_and_hands_over(self):
        srv = self.server()
        srv.status_override = 503
        srv.page("/", WORKSPACE_PAGE)
        self.session.write_workspace(srv.origin)
        launched = time.monotonic()
        app = self.session.launch()
        wid = app.window_id()

        # The route task's probe comes first; the page's first check follows as soon as the page runs.
        route_probe = wait_until(lambda: srv.probes()[:1], 20, what="the route task's probe")[0]
        first = wait_until(lambda: srv.probes()[1:2], 10, what="the offline page's first check")[0]
        shown = first["time"] - route_probe["time"]
        log(f"route probe {route_probe['time'] - launched:.2f}s after launch; "
            f"page's first check {shown:.2f}s after it ({first['time'] - launched:.2f}s after launch)")
        self.assertLess(shown, 3.5)

        time.sleep(1.5)  # fonts and the first countdown tick
        save_screenshot(self.session, "offline-page.png")
        text = app.page_text(wid)
        for shown_text in ("Workspace currently unreachable", "HTTP 503", "Workspace server returned HTTP 503",
                           "(attempt 2/3)", "Toggle Window: Alt+Shift+Space · Close window minimizes to tray"):
            self.assertIn(shown_text, text)
        self.assertIn("webkitgtk · linux · v1.0.2", text.lower())

        second = wait_until(lambda: srv.probes()[2:3], 15, what="the second automatic check")[0]
        gap = second["time"] - first["time"]
        log(f"second check {gap:.2f}s after the first")
        self.assertGreater(gap, 8.5)
        self.assertLess(gap, 11.5)

        # Give the 503 answer time to leave before the server turns healthy.
        time.sleep(1)
        srv.status_override = None
        turned = time.monotonic()

        third = wait_until(lambda: srv.probes()[3:4], 25, what="the third automatic check")[0]
        gap = third["time"] - second["time"]
        log(f"third check {gap:.2f}s after the second")
        self.assertGreater(gap, 18.5)
        self.assertLess(gap, 21.5)

        load, _ = self.landing(srv, turned)
        probes = srv.probes()
        log(f"workspace loaded {load['time'] - third['time']:.2f}s after the third check; "
            f"{len(probes)} probe requests in all")
        # Nothing else probed in between: the route task, three page checks, then the hand-over's own.
        self.assertEqual(len(probes), 5)
        self.assertTrue(third["time"] < probes[4]["time"] < load["time"])
        self.assert_probe_requests(probes)
        self.assertTrue(app.running(), app.stderr())

    def test_typed_server_is_saved_and_opened(self):
        failing = self.server()
        failing.status_override = 503
        target = self.server()
        target.page("/", WORKSPACE_PAGE)
        self.session.write_workspace(failing.origin)
        path = os.path.join(self.session.app_config_dir, "workspace.json")
        os.chmod(path, 0o644)

        app = self.session.launch()
        wid = app.window_id()
        wait_until(lambda: len(failing.probes()) >= 2, 20, what="the offline page's first check")

        # Keyboard only, as a user would: the last two stops of the page are the field and its button.
        self.session.run_tool("xdotool", "windowfocus", "--sync", wid)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "shift+Tab", "shift+Tab", "ctrl+a")
        typed = time.monotonic()
        self.session.run_tool("xdotool", "type", "--delay", "15", target.origin + "/welcome", timeout=30)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "Return")

        expected = b'{\n  "origin": "' + target.origin.encode() + b'"\n}\n'

        def saved():
            with open(path, "rb") as f:
                return f.read() == expected
        wait_until(saved, 10, what="workspace.json to hold the typed server")
        self.assertEqual(stat.S_IMODE(os.stat(path).st_mode), 0o600)

        # The page checks the new origin, the hand-over probes it again and the window opens it.
        load, _ = self.landing(target, typed)
        probes = target.probes()
        self.assertGreaterEqual(len(probes), 2)
        self.assertTrue(all(p["time"] < load["time"] for p in probes[:2]))
        self.assert_probe_requests(probes)
        log(f"typed server opened {load['time'] - typed:.2f}s after typing began")
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
