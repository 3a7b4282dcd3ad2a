"""A workspace server switched on the offline page behaves as one the program started with: its own
links reach the page's handlers untouched, and its download links save their files."""
import os
import time
import unittest

from harness import REPORT_JS, E2ETestCase, wait_until

EXPORT_NAME = "export.csv"
EXPORT_BODY = b"name,amount\nfirst row,1\n"
MARKER = "Switched workspace start page"

# A single-page app: its router takes same-origin clicks over (top half); an export link asks for a
# download and a new window at once (bottom half).
SWITCHED_PAGE = f"""<!doctype html><meta charset="utf-8"><title>Workspace</title>
<style>html, body {{ margin: 0; height: 100%; }} a {{ position: fixed; left: 0; right: 0; display: block; }}
#route {{ top: 0; height: 50%; }} #export {{ bottom: 0; height: 50%; background: #ddd; }}</style>
<a id="route" href="/routed">{MARKER}</a>
<a id="export" href="/export" download="{EXPORT_NAME}" target="_blank">Export</a>
<script>{REPORT_JS}
document.getElementById('route').addEventListener('click', function (event) {{
  var prevented = event.defaultPrevented;
  event.preventDefault();
  history.pushState({{}}, '', '/routed');
  report({{kind: 'routed', prevented: prevented, path: location.pathname}});
}});
window.addEventListener('load', function () {{ report({{kind: 'landed', href: location.href}}); }});
</script>"""

# How long "nothing more happens" is watched for.
QUIET_SECONDS = 2.0


class SwitchedWorkspaceTest(E2ETestCase):
    def test_links_of_a_server_switched_on_the_offline_page_behave_as_after_a_start_with_it(self):
        first = self.server()
        first.status_override = 503
        switched = self.server()
        switched.page("/", SWITCHED_PAGE)
        switched.routes["/export"] = (200, {"Content-Type": "text/csv", "Cache-Control": "no-store"},
                                      EXPORT_BODY)
        with open(os.path.join(self.session.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.session.write_workspace(first.origin)

        app = self.session.launch()
        wid = app.window_id()
        wait_until(lambda: len(first.probes()) >= 2, 20, what="the offline page's first check")

        # The new server typed on the offline page, as a user does: the field is its second-last stop.
        origin = switched.origin
        self.session.run_tool("xdotool", "windowfocus", "--sync", wid)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "shift+Tab", "shift+Tab", "ctrl+a")
        self.session.run_tool("xdotool", "type", "--delay", "15", origin, timeout=30)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "Return")
        landed = switched.wait_report(lambda r: r.get("kind") == "landed", 30, what="the switched workspace")
        self.assertEqual(landed[0]["href"], origin + "/")
        time.sleep(0.3)   # first layout done before the click

        # Its router gets the click uncancelled and keeps the page: no load of the link's address.
        self.session.run_tool("xdotool", "mousemove", "--window", wid, "400", "150", "click", "1")
        routed = switched.wait_report(lambda r: r.get("kind") == "routed", 10, what="the router's click")[0]
        time.sleep(QUIET_SECONDS)
        self.assertEqual(routed, {"kind": "routed", "prevented": False, "path": "/routed"})
        self.assertEqual(switched.page_loads("/routed"), [])

        # The export link saves its file, and the workspace stays.
        self.session.run_tool("xdotool", "mousemove", "--window", wid, "400", "650", "click", "1")
        path = os.path.join(self.session.home, "Downloads", EXPORT_NAME)

        def saved():
            try:
                with open(path, "rb") as f:
                    return f.read() == EXPORT_BODY
            except FileNotFoundError:
                return False
        wait_until(saved, 15, what="the export to be saved")
        text = app.page_text(wid)
        self.assertIn(MARKER, text)
        self.assertNotIn("first row", text)
        self.assertEqual(len(switched.page_loads("/")), 1)
        self.assertEqual(len(switched.reports), 2, switched.reports)
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
