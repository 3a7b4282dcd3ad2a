"""Sign-in hand-overs of an https workspace: a navigation of the window to the workspace's sign-in path goes
to the system browser under the same rule as a pop-up (one per click or key press), except that each load
the program starts may hand over once without one, so that an expired session still reaches sign-in. A
page that sends itself there over and over opens the browser at most once, never while the window is
hidden.

The engine must trust the workspace's certificate without the machine trusting it: each program runs in a
mount namespace of its own, in which the system's trust store file (the one GnuTLS, and so WebKit, reads
here) is a bind mount of the test's throw-away CA. Where the system allows no such namespace the test is
skipped, and the unit table of the decision (the pop-up gate's hand-over cases) stands alone."""
import contextlib
import os
import shutil
import subprocess
import time
import unittest

from harness import PROBE_USER_AGENT, ZELQA_BIN, E2ETestCase, wait_until
from test_guard_rails import REFUSED_LINE, browser_opened, case_page, install_recording_browser
from test_update import ReleaseServer, make_certificates

SYSTEM_TRUST_STORE = "/etc/ssl/certs/ca-certificates.crt"
# Run by sh in the namespace: $0 is the CA, the rest the program and its arguments.
TRUST_TEST_CA = f'mount --bind "$0" {SYSTEM_TRUST_STORE} && exec "$@"'
SLOW_ANSWER_SECONDS = 2.5
QUIET_SECONDS = 2.0

# Waits until the test releases the step `name`.
STEP_JS = """
async function step(name) {
  for (;;) {
    var response = await fetch('/step?name=' + name, {cache: 'no-store'});
    if ((await response.text()) === 'go') return;
    await new Promise(function (resolve) { setTimeout(resolve, 100); });
  }
}
// Sends the page to the sign-in path `times` times, 200 ms apart, then says so.
function sign_in_loop(name, times) {
  var sent = 0;
  var timer = setInterval(function () {
    location.href = '/api/auth/oauth/' + name + '?n=' + sent;
    if (++sent === times) {
      clearInterval(timer);
      setTimeout(function () { report({kind: 'loop-done', name: name}); }, 500);
    }
  }, 200);
}
"""


def namespace_command():
    """How to start a program in a private mount namespace here, or None where the system refuses."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        # Without root a user namespace would be needed, and its user ids break the session bus's
        # authentication of the program.
        return None
    command = [shutil.which("unshare"), "-m", "--"]
    if subprocess.run(command + ["true"], capture_output=True).returncode != 0:
        return None
    return command


class TlsWorkspace(ReleaseServer):
    """The workspace test server over TLS, on a port of its own."""

    def __init__(self, cert, key):
        super().__init__(0, cert, key)

    @property
    def origin(self):
        return f"https://127.0.0.1:{self.server_address[1]}"


class SignInHandOverTest(E2ETestCase):

    def setUp(self):
        super().setUp()
        self.unshare = namespace_command()
        if self.unshare is None:
            self.skipTest("no private mount namespace here: the unit table of the hand-over stands alone")
        self.ca, cert, key = make_certificates(self.session.root)
        self.workspace = TlsWorkspace(cert, key)
        self.addCleanup(self.workspace.close)
        self.released = set()
        self.workspace.routes["/step"] = self._step
        self.workspace.routes["/slow"] = self._slow
        # The case pages' follow() asks where to go next: nowhere.
        self.workspace.routes["/next"] = (200, {"Content-Type": "text/plain", "Cache-Control": "no-store"}, b"")
        self.session.write_workspace(self.workspace.origin)
        self.browser_log = os.path.join(self.session.root, "browser.log")
        install_recording_browser(self.session, self.browser_log)

    def _step(self, record):
        name = record["path"].split("name=", 1)[-1]
        body = b"go" if name in self.released else b""
        return 200, {"Content-Type": "text/plain", "Cache-Control": "no-store"}, body

    def _slow(self, _record):
        time.sleep(SLOW_ANSWER_SECONDS)
        return 200, {"Content-Type": "text/plain", "Cache-Control": "no-store"}, b"ok"

    def sign_in(self, name, n=None):
        query = "" if n is None else f"?n={n}"
        return f"{self.workspace.origin}/api/auth/oauth/{name}{query}"

    def launch(self):
        """The program, trusting the test CA through its own view of the system trust store."""
        app = self.session.launch(*self.unshare[1:], "sh", "-c", TRUST_TEST_CA, self.ca, ZELQA_BIN,
                                  binary=self.unshare[0])
        self.window = app.window_id()
        wait_until(lambda: app.is_viewable(self.window), 10, what="the window to be mapped")
        return app

    def opened(self):
        return browser_opened(self.browser_log)

    def loaded_sign_in(self):
        """Sign-in addresses the web view itself asked the workspace for (the probe follows redirects)."""
        return self.workspace.find_requests(lambda r: r["path"].startswith("/api/auth/oauth/") and
                                            r["headers"].get("User-Agent") != PROBE_USER_AGENT)

    def reported(self, kind, name, timeout=30):
        return self.workspace.wait_report(lambda r: r.get("kind") == kind and r.get("name") == name, timeout,
                                          what=f"{kind} of {name}")

    def quiet_opened(self):
        time.sleep(QUIET_SECONDS)
        return self.opened()

    def test_each_program_load_hands_over_once_without_an_action_and_a_page_loop_no_more(self):
        ws = self.workspace
        # (case, the start's route or page, the page a script of the start sends the window to, or None)
        cases = (
            ("server-redirect", (302, {"Location": "/api/auth/oauth/expired?n=1"}, b""), None),
            ("first-document-loop", case_page("first-document-loop", "", STEP_JS + "sign_in_loop('first', 20);"),
             None),
            ("page-started-loop", case_page("page-started-loop", "", "location.href = '/case/loop';"),
             case_page("loop", "", STEP_JS + "sign_in_loop('page', 20);")),
            # A workspace address the page opens as a window is shown in the main window for the page.
            ("window-opened-loop", case_page("window-opened-loop", "", "window.open('/case/loop');"),
             case_page("loop", "", STEP_JS + "sign_in_loop('page', 20);")),
        )
        for name, start, then in cases:
            with self.subTest(name):
                if isinstance(start, tuple):
                    ws.routes["/"] = start
                else:
                    ws.page("/", start)
                if then:
                    ws.page("/case/loop", then)
                with contextlib.suppress(FileNotFoundError):
                    os.remove(self.browser_log)
                app = self.launch()
                # The next case starts a program of its own, which must not find this one running.
                self.addCleanup(app.stop)
                if name == "server-redirect":
                    wait_until(self.opened, 20, what="the sign-in page of the expired session")
                    self.assertEqual(self.quiet_opened(), [self.sign_in("expired", "1")])
                    self.assertEqual(self.loaded_sign_in(), [])
                elif name == "first-document-loop":
                    self.reported("loop-done", "first")
                    self.assertEqual(self.quiet_opened(), [self.sign_in("first", 0)])
                    self.assertEqual(app.stderr().count(REFUSED_LINE), 1, app.stderr())
                else:
                    self.reported("loop-done", "page")
                    self.assertEqual(self.quiet_opened(), [])
                    self.assertEqual(app.stderr().count(REFUSED_LINE), 1, app.stderr())
                self.assertTrue(app.running(), app.stderr())
            app.stop()

    def test_a_click_still_signs_in_after_a_slow_answer_and_a_hidden_window_hands_nothing_over(self):
        ws = self.workspace
        ws.page("/", case_page("start", "", STEP_JS + """
            step('hidden').then(function () { sign_in_loop('hidden', 5); });
            step('shown').then(function () { location.href = '/api/auth/oauth/shown'; });
            step('next').then(function () { location.href = '/case/button'; });
        """))
        ws.page("/case/button", case_page("button", (
            '<button class="fill" onclick="fetch(\'/slow\').then(function () {'
            ' location.href = \'/api/auth/oauth/clicked\'; })">sign in</button>'), STEP_JS + """
            sign_in_loop('button', 3);
        """))
        app = self.launch()
        ws.wait_report(lambda r: r.get("kind") == "ready" and r.get("name") == "start", 30, what="the start page")

        # Closed to the tray, the start page (the program's own load) sends itself to sign-in: nothing.
        app.request_close(self.window)
        wait_until(lambda: not app.is_viewable(self.window), 10, what="the window to hide")
        self.released.add("hidden")
        self.reported("loop-done", "hidden")
        self.assertEqual(self.quiet_opened(), [])

        # Shown again (a second launch), the same load still has its hand-over.
        second = self.session.launch()
        self.assertEqual(second.wait_exit(15), 0, second.stderr())
        wait_until(lambda: app.is_viewable(self.window), 10, what="the window shown again")
        self.released.add("shown")
        wait_until(self.opened, 10, what="the hand-over once shown")
        self.assertEqual(self.quiet_opened(), [self.sign_in("shown")])

        # A page the start page loaded itself gets none; a click whose handler waits for its server does.
        self.released.add("next")
        self.reported("loop-done", "button")
        self.assertEqual(self.quiet_opened(), [self.sign_in("shown")])
        self.session.run_tool("xdotool", "mousemove", "--window", self.window, "400", "300", "click", "1")
        wait_until(lambda: len(self.opened()) == 2, 10 + SLOW_ANSWER_SECONDS, what="the sign-in of the click")
        self.assertEqual(self.quiet_opened(), [self.sign_in("shown"), self.sign_in("clicked")])
        self.assertEqual(self.loaded_sign_in(), [])
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
