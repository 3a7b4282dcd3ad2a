"""A workspace page stuck in a script (a busy loop, a loop of alerts) never keeps the program from
navigating the window: the tray's settings item and a zelqa:// link show their target, in a fresh web
process, and the stuck page is not loaded again on its own. A "Leave page?" prompt that such a
navigation raises waits for the user."""
import time
import unittest

from accessibility import A11Y_ENV, AccessibleTestCase
from harness import REPORT_JS, ZELQA_BIN, wait_until
from test_tray_shortcut_links import INSTANCE_NAME, INSTANCE_PATH, TrayTestCase
from gi.repository import GLib

SETTINGS = "zelqa-shell://localhost/index.html?settings=1"
# What the program writes when a web process ends on its own and it loads the workspace again.
CRASH_LINE = "web process"

LOOPS = {
    "busy loop": "for (;;) {}",
    "alert loop": "for (let i = 0; ; i++) alert('again ' + i);",
}


def stuck_page(loop):
    return f"""<!doctype html><title>Workspace</title><script>{REPORT_JS}
report({{stuck: location.pathname}}).then(() => setTimeout(() => {{ {loop} }}, 200));
</script><p>stuck"""


SHOWN_PAGE = f"""<!doctype html><title>Workspace</title>
<input id=typed autofocus style="position:fixed;inset:0;width:100%;height:100%;font-size:40px">
<script>{REPORT_JS}
report({{shown: location.pathname}});
typed.oninput = () => report({{typed: typed.value}});</script>"""

# A draft the user typed; the page asks before it is left, and says every half second that it lives.
DRAFT_PAGE = f"""<!doctype html><title>Workspace</title>
<input id=draft style="position:fixed;inset:0;width:100%;height:100%;font-size:40px">
<script>{REPORT_JS}
const doc = Math.random();
onbeforeunload = event => {{ if (draft.value) {{ event.preventDefault(); event.returnValue = ''; }} }};
setInterval(() => report({{alive: doc, draft: draft.value}}), 500);
</script>"""


class StuckPageTest(TrayTestCase, AccessibleTestCase):

    def hand_over(self, link):
        """What a second launch sends to the running instance."""
        self.bus.call(INSTANCE_NAME, INSTANCE_PATH, "org.SingleInstance.DBus", "ExecuteCallback",
                      GLib.Variant("(ass)", ([ZELQA_BIN, link], self.session.home)))

    def launch_with_tray(self):
        """Starts the program and waits for its own tray item (an earlier instance's stays listed)."""
        items = len(self.watcher.items())
        app = self.start(**A11Y_ENV)
        wait_until(lambda: len(self.watcher.items()) > items, 20, what="the tray item")
        return app

    def linked_page_takes_keys(self, app):
        """The linked page shows, and what the user types reaches it: no dialog of the stuck page is
        left over it."""
        wait_until(lambda: "/inbox" in self.reports("shown"), 15, what="the linked page")
        self.session.run_tool("xdotool", "windowfocus", "--sync", self.wid, check=False)
        self.session.run_tool("xdotool", "type", "--delay", "20", "ok")
        wait_until(lambda: "ok" in self.reports("typed"), 10, what="the typed text on the linked page")

    def reports(self, key):
        return [r[key] for r in list(self.srv.reports) if isinstance(r, dict) and key in r]

    def test_a_stuck_page_never_keeps_the_program_from_navigating(self):
        self.srv.page("/inbox", SHOWN_PAGE)
        targets = {
            "Offline & Server Settings": (
                lambda: self.click("Offline & Server Settings"),
                lambda app: self.a11y.wait_document_uri(app.pid, lambda uri: uri == SETTINGS, 15,
                                                        "the settings page")),
            "a zelqa:// link": (lambda: self.hand_over("zelqa://open/inbox"), self.linked_page_takes_keys),
        }
        for loop_name, loop in LOOPS.items():
            self.srv.page("/", stuck_page(loop))
            for target, (act, shown) in targets.items():
                # Once, and again after a restart with the same saved workspace.
                for run in ("first start", "after a restart"):
                    with self.subTest(page=loop_name, target=target, run=run):
                        self.srv.reports.clear()
                        app = self.launch_with_tray()
                        try:
                            wait_until(lambda: self.reports("stuck"), 20, what="the stuck page")
                            time.sleep(1)
                            acted = time.monotonic()
                            act()
                            shown(app)
                            # The end of the stuck page is the program's own: nothing loads it again.
                            time.sleep(2)
                            self.assertEqual([r for r in self.srv.page_loads("/") if r["time"] > acted], [],
                                             app.stderr())
                            self.assertNotIn(CRASH_LINE, app.stderr())
                            self.click("Quit Zelqa")
                            self.assertEqual(app.wait_exit(15), 0, app.stderr())
                        finally:
                            app.stop()

    def test_a_leave_page_prompt_of_a_program_navigation_waits_for_the_user(self):
        self.srv.page("/", DRAFT_PAGE)
        app = self.launch_with_tray()
        wait_until(lambda: self.reports("alive"), 20, what="the draft page")
        self.session.run_tool("xdotool", "mousemove", "--window", self.wid, "200", "200", "click", "1")
        self.session.run_tool("xdotool", "type", "--delay", "20", "my draft")
        wait_until(lambda: [r for r in self.reports("draft") if r == "my draft"], 10, what="the draft")
        doc = self.reports("alive")[-1]

        for answer, key in (("stay", "Escape"), ("leave", "alt+l")):
            with self.subTest(answer=answer):
                self.click("Offline & Server Settings")
                prompt = wait_until(lambda: self.prompt(app), 15, what="the Leave page? prompt")
                # Longer than the program gives a stuck page: the prompt is not a stuck page.
                time.sleep(7)
                self.assertEqual(self.prompt(app), prompt)
                self.session.run_tool("xdotool", "windowfocus", "--sync", prompt, check=False)
                self.session.run_tool("xdotool", "key", "--clearmodifiers", key)
                wait_until(lambda: not self.prompt(app), 10, what="the prompt to close")
                if answer == "stay":
                    # The same document goes on, with its draft, and nothing ends it later.
                    self.srv.reports.clear()
                    time.sleep(7)
                    self.assertEqual(set(self.reports("alive")), {doc})
                    self.assertEqual(set(self.reports("draft")), {"my draft"})
                else:
                    self.a11y.wait_document_uri(app.pid, lambda uri: uri == SETTINGS, 15, "the settings page")
        self.assertNotIn(CRASH_LINE, app.stderr())
        self.assertTrue(app.running(), app.stderr())

    def prompt(self, app):
        r = self.session.run_tool("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid),
                                  "--name", "^Leave page\\?$", check=False)
        ids = r.stdout.split()
        return ids[0] if ids else None


if __name__ == "__main__":
    unittest.main()
