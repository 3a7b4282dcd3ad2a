"""What counts as the user acting on the shown page, with real keys and clicks on the real window: a page
that asks for a pop-up every 20 ms gets through once per action at most. And what a drop from another
program may carry into the window."""
import collections
import json
import os
import subprocess
import sys
import time
import unittest

from harness import REPORT_JS, E2ETestCase, stop_process, wait_until
from test_guard_rails import browser_opened, install_recording_browser

# How long the page may go on asking after an input before the next one.
SETTLE_SECONDS = 1.5

# Every page asks for a pop-up to another site every 20 ms, each address carrying the test's current
# row, but while the test pauses it; it reports the keys it saw.
TIMER_PAGE = """<!doctype html>
<meta charset="utf-8">
<title>{name}</title>
<style>html, body {{ margin: 0; height: 100%; }}
a {{ position: fixed; left: 0; top: 0; width: 30%; height: 100%; background: #ccd; }}</style>
<a href="/next">a workspace link</a>
<script>{report}
var tag = {tag};
var n = 0;
function ask() {{ window.open('https://example.invalid/' + tag + '/' + (++n)); }}
var timer = setInterval(ask, 20);
var repeats = 0;
document.addEventListener('keydown', function (e) {{ if (e.repeat) repeats++; }});
document.addEventListener('keyup', function (e) {{ report({{kind: 'keyup', key: e.key, repeats: repeats}}); }});
(async function () {{
  await report({{kind: 'ready', name: {name_json}}});
  for (;;) {{
    await new Promise(function (resolve) {{ setTimeout(resolve, 100); }});
    var state = await (await fetch('/state', {{cache: 'no-store'}})).json();
    if (state.tag !== tag) {{ tag = state.tag; report({{kind: 'tag', tag: tag}}); }}
    if (state.alert) {{ alert('A page dialog'); report({{kind: 'alert-closed'}}); }}
    if (state.pause === {name_json} && timer) {{ clearInterval(timer); timer = null; report({{kind: 'paused', name: {name_json}}}); }}
    if (state.pause !== {name_json} && !timer) {{ timer = setInterval(ask, 20); report({{kind: 'resumed', name: {name_json}}}); }}
  }}
}})();
</script>
"""

# A page with an upload zone on its right half, which takes whatever is dropped on it as drop zones do;
# a drop on the left half is the window's.
DROP_PAGE = """<!doctype html>
<meta charset="utf-8">
<title>drops</title>
<style>html, body { margin: 0; height: 100%; }
#zone { position: fixed; right: 0; top: 0; width: 50%; height: 100%; background: #dde; }</style>
<div id="zone">upload</div>
<script>""" + REPORT_JS + """
var zone = document.getElementById('zone');
zone.addEventListener('dragover', function (e) { e.preventDefault(); });
zone.addEventListener('drop', function (e) {
  e.preventDefault();
  report({kind: 'zone-drop', types: Array.prototype.slice.call(e.dataTransfer.types)});
});
report({kind: 'ready', name: NAME, href: location.href});
</script>
"""


class UserActionTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.workspace = self.server()
        self.browser_log = os.path.join(self.session.root, "browser.log")
        install_recording_browser(self.session, self.browser_log)
        self.session.write_workspace(self.workspace.origin)

    def xdo(self, *args):
        self.session.run_tool("xdotool", *args)

    def start(self):
        app = self.session.launch()
        self.wid = app.window_id()
        wait_until(lambda: app.is_viewable(self.wid), 10, what="the window to be mapped")
        return app

    def reports(self, kind):
        return [r for r in list(self.workspace.reports) if isinstance(r, dict) and r.get("kind") == kind]

    def wait_report(self, kind, timeout=20, **fields):
        return self.workspace.wait_report(
            lambda r: r.get("kind") == kind and all(r.get(k) == v for k, v in fields.items()), timeout,
            what=f"the page's {kind} report {fields}")[0]

    def test_one_pop_up_per_user_action_in_the_shown_document(self):
        state = {"tag": "start", "alert": False, "pause": None}

        def page(record):
            name = record["path"].split("?", 1)[0].strip("/") or "start"
            html = TIMER_PAGE.format(name=name, name_json=json.dumps(name), tag=json.dumps(state["tag"]),
                                     report=REPORT_JS)
            return 200, {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"}, html.encode()

        def page_state(record):
            answer = dict(state)
            state["alert"] = False
            return 200, {"Content-Type": "application/json", "Cache-Control": "no-store"}, json.dumps(answer).encode()

        self.workspace.routes.update({"/": page, "/next": page, "/state": page_state})
        app = self.start()
        self.wait_report("ready", 30, name="start")

        def focus():
            self.xdo("windowfocus", "--sync", self.wid)

        def hold_key():
            focus()
            self.xdo("keydown", "a")
            time.sleep(2)
            self.xdo("keyup", "a")
            # The server repeated the key while it was down, or this row would prove nothing.
            self.assertGreater(self.wait_report("keyup", key="a")["repeats"], 5)

        def keys(*names):
            focus()
            for name in names:
                self.xdo("key", name)

        def page_dialog():
            focus()
            state["alert"] = True
            wait_until(lambda: not state["alert"], 10, what="the page to ask for its dialog")
            time.sleep(0.5)
            self.xdo("key", "Return")
            self.wait_report("alert-closed")

        def shortcut():
            focus()
            self.xdo("key", "alt+shift+space")
            wait_until(lambda: not app.is_viewable(self.wid), 10, what="the shortcut to hide the window")
            time.sleep(SETTLE_SECONDS)
            self.xdo("key", "alt+shift+space")
            wait_until(lambda: app.is_viewable(self.wid), 10, what="the shortcut to show the window")

        def click_then_hide():
            # The page waits until the window has gone, and asks within the time a click stays an answer.
            state["pause"] = "next"
            self.wait_report("paused", name="next")
            click(800)
            shortcut_press = ("key", "alt+shift+space")
            self.xdo(*shortcut_press)
            wait_until(lambda: not app.is_viewable(self.wid), 10, what="the shortcut to hide the window")
            state["pause"] = None
            self.wait_report("resumed", name="next")
            time.sleep(SETTLE_SECONDS)
            self.xdo(*shortcut_press)
            wait_until(lambda: app.is_viewable(self.wid), 10, what="the shortcut to show the window")

        def click(x):
            self.xdo("mousemove", "--window", self.wid, str(x), "400", "click", "1")

        def workspace_link():
            # Only the next page asks: the click belongs to the page it was made on.
            state["pause"] = "start"
            self.wait_report("paused", name="start")
            click(100)
            self.wait_report("ready", name="next")

        # (row, what the user does, pop-ups that may get through)
        rows = (
            ("held-key", hold_key, 1),
            ("escape", lambda: keys("Escape"), 0),
            ("modifiers-alone", lambda: keys("shift", "ctrl", "alt"), 0),
            # Keyboard-only sign-in: Return, Space and Tab reach the page and count.
            ("return", lambda: keys("Return"), 1),
            ("page-dialog", page_dialog, 0),
            ("shortcut", shortcut, 0),
            ("workspace-link-then-next-page", workspace_link, 0),
            ("click-then-window-hidden", click_then_hide, 0),
            ("real-click", lambda: click(800), 1),
        )
        for row, act, _ in rows:
            state["tag"] = row
            self.wait_report("tag", tag=row)
            act()
            time.sleep(SETTLE_SECONDS)
        state["tag"] = "end"
        self.wait_report("tag", tag="end")
        time.sleep(SETTLE_SECONDS)

        got = collections.Counter(url.split("/")[3] for url in browser_opened(self.browser_log))
        self.assertEqual({row: got[row] for row, _, _ in rows} | {"start": got["start"]},
                         {row: expected for row, _, expected in rows} | {"start": 0},
                         f"opened: {browser_opened(self.browser_log)}")
        self.assertTrue(app.running(), app.stderr())

    def test_a_drop_is_a_navigation_like_any_other(self):
        ws = self.workspace.origin
        upload = os.path.join(self.session.tmp, "notes.txt")
        with open(upload, "w") as f:
            f.write("notes")
        for name in ("drops", "dropped"):
            self.workspace.page("/" if name == "drops" else f"/{name}", DROP_PAGE.replace("NAME", json.dumps(name)))
        foreign = self.server()
        app = self.start()
        self.wait_report("ready", 30, name="drops")
        ran = "report({kind: 'javascript-ran'})"
        data_page = "data:text/html,<script>fetch(" + json.dumps(ws + "/report") + ",{method:'POST',body:JSON.stringify({kind:'javascript-ran'})})</script>"
        # (what is dropped, where: the page's own half or its upload zone, what the page reports next)
        rows = (
            ("javascript:" + ran, "page", None),
            ("JavaScript:" + ran, "page", None),
            ("java\tscript:" + ran, "page", None),
            (data_page, "page", None),
            (foreign.origin + "/foreign", "page", None),
            ("https://example.invalid/foreign", "page", None),
            # A page that takes drops itself still gets them: a file on its upload zone (with the
            # file's entry in the list, which the engine shows to a page only as a type), and an
            # address dropped there, which it only reads.
            ("file://" + upload, "zone", lambda r: r["kind"] == "zone-drop" and "text/uri-list" in r["types"]),
            ("javascript:" + ran, "zone", lambda r: r["kind"] == "zone-drop"),
            # The workspace's own address is followed, as a link to it is.
            (ws + "/dropped", "page", lambda r: r["kind"] == "ready" and r["name"] == "dropped"),
        )
        for address, where, outcome in rows:
            with self.subTest(address=address, where=where):
                before = len(self.workspace.reports)
                self.drag(address, 600 if where == "page" else 1300)
                if outcome:
                    wait_until(lambda: any(map(outcome, self.workspace.reports[before:])), 20,
                               what=f"the page's answer to the drop of {address}")
        time.sleep(SETTLE_SECONDS)
        self.assertEqual(self.reports("javascript-ran"), [])
        self.assertEqual(foreign.find_requests(lambda r: True), [])
        self.assertEqual(browser_opened(self.browser_log), [])
        self.assertEqual([r["name"] for r in self.reports("ready")], ["drops", "dropped"])
        self.assertTrue(app.running(), app.stderr())

    def drag(self, address, x):
        """Drags `address` from another program's window to (x, 540) on the screen, inside ours."""
        source = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "drag_source.py"), address],
                                  env=self.session.env(), stdout=subprocess.PIPE, text=True)
        self.addCleanup(stop_process, source)
        self.addCleanup(source.stdout.close)
        self.assertEqual(source.stdout.readline().strip(), "ready")
        self.xdo("mousemove", "100", "60", "mousedown", "1")
        # In steps, so that the toolkit sees a drag begin, and then the window under the pointer.
        for step in ((110, 70), (130, 80), (400, 300), (x - 20, 530), (x, 540)):
            self.xdo("mousemove", *map(str, step))
            time.sleep(0.15)
        self.xdo("mouseup", "1")
        time.sleep(SETTLE_SECONDS)
        stop_process(source)


if __name__ == "__main__":
    unittest.main()
