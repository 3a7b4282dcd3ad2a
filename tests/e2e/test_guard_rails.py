"""Guard rails of the web view, seen from a remote workspace page: the bridge objects, refused page
commands, link and pop-up routing to the system browser or the main window, refused frames and schemes."""
import html
import json
import os
import textwrap
import time
import unittest

from harness import REPORT_JS, E2ETestCase, wait_until

# How long "nothing happens" is watched for.
QUIET_SECONDS = 2.0
# How long the sign-in address takes to arrive: longer than any user-gesture grace a pop-up blocker
# gives, shorter than the time a click stays an answer for a pop-up.
SIGN_IN_URL_DELAY = 2.5
# What the program says once for a burst of pop-ups that answer no click or key press.
REFUSED_LINE = "without a click or key press"

RECORDER = """#!/usr/bin/python3
import sys
with open({log!r}, "a") as f:
    f.write(" ".join(sys.argv[1:]) + "\\n")
"""

DESKTOP_ENTRY = """[Desktop Entry]
Type=Application
Name=Recording Browser
Exec=/usr/bin/python3 {script} %u
NoDisplay=true
MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;
"""

HANDLED_SCHEMES = ("http", "https", "mailto", "tel")

# Loaded by every case page: says it is ready, then follows the test to the next case.
FOLLOW_JS = """
async function follow(name) {
  await report({kind: 'ready', name: name, href: location.href});
  for (;;) {
    await new Promise(function (resolve) { setTimeout(resolve, 100); });
    var response = await fetch('/next?after=' + encodeURIComponent(name), {cache: 'no-store'});
    var next = await response.text();
    if (next) { location.href = next; return; }
  }
}
"""

BRIDGE_PROBE_JS = """
async function outcome(promise, ms) {
  var timer;
  var timeout = new Promise(function (resolve) { timer = setTimeout(function () { resolve({pending: true}); }, ms || 3000); });
  try {
    return await Promise.race([promise.then(function (v) { return {resolved: v}; },
                                            function (e) { return {rejected: String(e)}; }), timeout]);
  } finally { clearTimeout(timer); }
}

function flags(name) {
  var d = Object.getOwnPropertyDescriptor(window, name);
  if (!d) return null;
  return {writable: d.writable, configurable: d.configurable, enumerable: d.enumerable,
          frozen: Object.isFrozen(d.value), keys: Object.keys(d.value)};
}

(async function () {
  var r = {kind: 'bridge'};
  r.nativeFlags = flags('__ZELQA_NATIVE__');
  r.native = window.__ZELQA_NATIVE__;
  (function () { try { window.__ZELQA_NATIVE__ = {version: 'x'}; } catch (e) {} })();
  (function () { try { delete window.__ZELQA_NATIVE__; } catch (e) {} })();
  (function () { try { window.__ZELQA_NATIVE__.version = 'x'; } catch (e) {} })();
  r.strictAssignThrows = (function () { 'use strict'; try { window.__ZELQA_NATIVE__ = 1; return false; } catch (e) { return e instanceof TypeError; } })();
  r.nativeAfterTampering = window.__ZELQA_NATIVE__;
  r.ipcFlags = flags('__ZELQA_IPC__');
  r.ipcInvokeType = typeof (window.__ZELQA_IPC__ && window.__ZELQA_IPC__.invoke);

  var calls = [
    ['probe_workspace_url', {url: location.origin}],
    ['get_workspace_config', {}],
    ['set_workspace_config', {url: 'https://elsewhere.example'}],
    ['open_workspace', {}],
    ['plugin:app|version', {}],
    ['plugin:window|is_maximized', {}],
    ['plugin:opener|open_url', {url: 'https://example.invalid/opened-by-command'}],
    ['plugin:notification|notify', {options: {title: 'from a page'}}]
  ];
  r.commands = {};
  for (var i = 0; i < calls.length; i++) {
    r.commands[calls[i][0]] = await outcome(window.__ZELQA_IPC__.invoke(calls[i][0], calls[i][1]));
  }

  // Straight to the message channel: without the key refused, with a wrong key no reply at all.
  var channel = window.webkit.messageHandlers.zelqa;
  r.withoutKey = await outcome(channel.postMessage({command: 'get_workspace_config', args: {}}));
  r.wrongKey = await outcome(channel.postMessage({key: 'AAAAAAAAAAAAAAAAAAAA', command: 'get_workspace_config', args: {}}), 1500);

  r.permissionAtStart = Notification.permission;
  r.requestPermission = await outcome(Notification.requestPermission());
  r.permissionAfterRequest = Notification.permission;
  r.notification = await new Promise(function (resolve) {
    var n = new Notification('Hello', {body: 'from a workspace page'});
    n.onshow = function () { resolve('show'); };
    n.onerror = function () { resolve('error'); };
    setTimeout(function () { resolve('nothing'); }, 3000);
  });
  await report(r);
  follow('bridge');
})();
"""


def browser_opened(log):
    """The addresses the recording browser was given, in order."""
    try:
        with open(log) as f:
            return [line.strip() for line in f if line.strip()]
    except FileNotFoundError:
        return []


def install_recording_browser(session, log):
    """Makes a browser that writes each address it is given to `log` the session's handler of web links."""
    script = os.path.join(session.root, "recording-browser.py")
    with open(script, "w") as f:
        f.write(RECORDER.format(log=log))
    applications = os.path.join(session.data, "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "zelqa-recording-browser.desktop"), "w") as f:
        f.write(DESKTOP_ENTRY.format(script=script))
    defaults = "[Default Applications]\n" + "".join(
        f"x-scheme-handler/{s}=zelqa-recording-browser.desktop\n" for s in HANDLED_SCHEMES)
    for directory in (session.config, applications):
        with open(os.path.join(directory, "mimeapps.list"), "w") as f:
            f.write(defaults)
    # The fixture itself must record, or every "nothing was opened" would prove nothing.
    session.run_tool("gio", "open", "https://fixture.invalid/check")
    wait_until(lambda: "https://fixture.invalid/check" in browser_opened(log), 10, what="the recording browser")
    os.remove(log)


def js_string(text):
    """A string literal that is safe inside an inline script element."""
    return json.dumps(text).replace("</", "<\\/")


def case_page(name, body, script=""):
    return textwrap.dedent(f"""\
        <!doctype html>
        <meta charset="utf-8">
        <title>{name}</title>
        <style>html, body {{ margin: 0; height: 100%; }}
        .fill {{ position: fixed; inset: 0; display: block; background: #eee; border: 0; }}</style>
        {body}
        <script>{REPORT_JS}{FOLLOW_JS}{script}
        follow({json.dumps(name)});</script>
        """)


class GuardRailsTest(E2ETestCase):
    def setUp(self):
        super().setUp()
        self.workspace = self.server()
        self.foreign = self.server()   # another origin: same host, another port
        self.browser_log = os.path.join(self.session.root, "browser.log")
        self._install_recording_browser()
        self.next_case = {}
        self.workspace.routes["/next"] = self._next
        self.session.write_workspace(self.workspace.origin)

    # --- fixtures -----------------------------------------------------------------------------

    def _install_recording_browser(self):
        install_recording_browser(self.session, self.browser_log)

    def _next(self, record):
        query = record["path"].split("?", 1)[1] if "?" in record["path"] else ""
        after = query.split("=", 1)[1] if query.startswith("after=") else ""
        target = self.next_case.pop(after, "")
        return 200, {"Content-Type": "text/plain", "Cache-Control": "no-store"}, target.encode()

    def opened(self):
        return browser_opened(self.browser_log)

    def requested(self, server, path):
        return server.find_requests(lambda r: r["path"].split("?", 1)[0] == path)

    def reports(self, kind):
        return [r for r in list(self.workspace.reports) if isinstance(r, dict) and r.get("kind") == kind]

    def ready(self, name, timeout=20):
        return self.workspace.wait_report(lambda r: r.get("kind") == "ready" and r.get("name") == name, timeout,
                                          what=f"the page {name}")

    def go(self, after, name):
        """Sends the page that reported `after` on to the case `name` and waits for it."""
        self.next_case[after] = f"/case/{name}"
        self.ready(name)
        time.sleep(0.3)   # first layout done before the click

    def click(self, *modifiers):
        args = ["xdotool", "mousemove", "--window", self.window, "400", "300"]
        for m in modifiers:
            args += ["keydown", m]
        args += ["click", "1"]
        for m in reversed(modifiers):
            args += ["keyup", m]
        self.session.run_tool(*args)

    def quiet(self):
        time.sleep(QUIET_SECONDS)

    def visible_windows(self, app):
        r = self.session.run_tool("xdotool", "search", "--all", "--onlyvisible", "--pid", str(app.pid), "--name", "",
                                  check=False)
        return r.stdout.split()

    def _sign_in_url(self, record):
        time.sleep(SIGN_IN_URL_DELAY)
        return 200, {"Content-Type": "text/plain", "Cache-Control": "no-store"}, b"https://example.invalid/after-fetch"

    # --- the tests -------------------------------------------------------------------------------

    def test_remote_pages_reach_nothing_native_and_leave_only_by_the_browser(self):
        ws = self.workspace.origin
        foreign = self.foreign.origin
        file_page = os.path.join(self.session.tmp, "local.html")
        with open(file_page, "w") as f:
            f.write(f"<script>fetch('{ws}/report', {{method: 'POST', body: '{{\"kind\": \"file-loaded\"}}'}})</script>")
        data_page = ("data:text/html,<script>fetch('" + ws +
                     "/report',{method:'POST',body:'{\"kind\":\"data-loaded\"}'})</script>")

        self.workspace.page("/", case_page("bridge", "", BRIDGE_PROBE_JS).replace(
            f"follow({json.dumps('bridge')});", ""))
        pages = {
            "foreign-link": '<a class="fill" href="https://example.invalid/foreign?x=1">foreign</a>',
            "oauth-link": '<a class="fill" href="/api/auth/oauth/google?state=s1">sign in</a>',
            "same-origin-blank": '<a class="fill" href="/case/opened-blank" target="_blank">blank</a>',
            "same-origin-ctrl": '<a class="fill" href="/case/opened-ctrl">ctrl</a>',
            "same-origin-shift": '<a class="fill" href="/case/opened-shift">shift</a>',
            "base-blank": '<base target="_blank"><a class="fill" href="/case/opened-base">base</a>',
            "mailto-blank": '<a class="fill" href="mailto:someone@example.invalid" target="_blank">mail</a>',
            "javascript-blank": ('<a class="fill" href="javascript:report({kind: \'javascript-ran\'})" '
                                 'target="_blank">js</a>'),
            "open-foreign": ('<button class="fill" onclick="window.open(\'https://example.invalid/popup\')">'
                             'open</button>'),
            "open-inside": '<button class="fill" onclick="window.open(\'/inside-popup\')">open</button>',
            # Pop-ups without a click: from a timer, and after an awaited fetch (a sign-in button that
            # first asks its server for the address).
            "timer-popup": "",
            "fetch-popup": ('<button class="fill" onclick="fetch(\'/sign-in-url\').then(function (r) { return r.text(); })'
                            '.then(function (url) { window.open(url); })">sign in</button>'),
            "plain-link": '<a class="fill" href="/case/plain-target">plain</a>',
            "frames": (f'<iframe id="foreign" src="{foreign}/frame"></iframe>'
                       '<iframe id="own" src="/own-frame"></iframe>'
                       f'<iframe id="data" src="{data_page}"></iframe>'),
            "schemes": "",
        }
        scripts = {
            "timer-popup": """
                setTimeout(function () { window.open('https://example.invalid/timer-popup'); }, 300);
                setTimeout(function () { window.open('/case/timer-inside'); }, 1500);
            """,
            "schemes": f"""
                var targets = ['mailto:someone@example.invalid', 'tel:+1555', {js_string(data_page)},
                               {js_string('file://' + file_page)}];
                targets.forEach(function (t, i) {{ setTimeout(function () {{ location.href = t; }}, 200 * i); }});
                setTimeout(function () {{ report({{kind: 'schemes-done', href: location.href}}); }}, 200 * targets.length + 500);
            """,
            "frames": """
                window.addEventListener('load', function () {
                  setTimeout(function () {
                    var seen = {};
                    ['foreign', 'own', 'data'].forEach(function (id) {
                      try { seen[id] = document.getElementById(id).contentWindow.location.href; }
                      catch (e) { seen[id] = 'cross-origin'; }
                    });
                    report({kind: 'frames', seen: seen});
                  }, 1000);
                });
            """,
        }
        for name, body in pages.items():
            self.workspace.page(f"/case/{name}", case_page(name, body, scripts.get(name, "")))
        self.workspace.page("/case/plain-target", case_page("plain-target", "<p>plain target</p>"))
        self.workspace.page("/inside-popup", case_page("inside-popup", "<p>inside popup</p>"))
        for name in ("opened-blank", "opened-ctrl", "opened-shift", "opened-base", "timer-inside"):
            self.workspace.page(f"/case/{name}", case_page(name, f"<p>{name}</p>"))
        self.workspace.routes["/sign-in-url"] = self._sign_in_url
        self.foreign.page("/frame", "<!doctype html><p>foreign frame</p>")

        app = self.session.launch()
        self.window = app.window_id()
        wait_until(lambda: app.is_viewable(self.window), 10, what="the window to be mapped")

        # The bridge object, the command bridge and the notification replacement as a remote page sees them.
        bridge = self.workspace.wait_report(lambda r: r.get("kind") == "bridge", 30, what="the bridge report")[0]
        self.assertEqual(bridge["nativeFlags"], {"writable": False, "configurable": False, "enumerable": False,
                                                 "frozen": True,
                                                 "keys": ["platform", "version", "shell", "toggleShortcut"]})
        self.assertEqual(bridge["native"]["platform"], "linux")
        self.assertEqual(bridge["native"]["shell"], "webkitgtk")
        self.assertEqual(bridge["native"]["toggleShortcut"], "Alt+Shift+Space")
        self.assertRegex(bridge["native"]["version"], r"^\d+\.\d+\.\d+")
        self.assertEqual(bridge["nativeAfterTampering"], bridge["native"])
        self.assertTrue(bridge["strictAssignThrows"])
        self.assertEqual(bridge["ipcFlags"], {"writable": False, "configurable": False, "enumerable": False,
                                              "frozen": True, "keys": ["invoke"]})
        self.assertEqual(bridge["ipcInvokeType"], "function")
        for command, result in bridge["commands"].items():
            self.assertEqual(result, {"rejected": f"Command {command} not allowed by ACL"}, command)
        # Straight on the channel the answer is the reply envelope (or a rejection): refused, not run.
        without_key = bridge["withoutKey"]
        self.assertNotIn("pending", without_key)
        self.assertFalse(without_key.get("resolved", {}).get("ok", False), without_key)
        # A wrong key gets no answer: the promise stays pending, or WebKit settles it empty when the
        # unanswered reply is released.
        self.assertIn(bridge["wrongKey"], ({"pending": True}, {}))
        self.assertEqual(bridge["permissionAtStart"], "default")
        self.assertEqual(bridge["requestPermission"],
                         {"rejected": "Command plugin:notification|request_permission not allowed by ACL"})
        self.assertEqual(bridge["permissionAfterRequest"], "default")
        self.assertEqual(bridge["notification"], "error")
        self.assertEqual(self.opened(), [], "a refused opener command opened something")
        # A refused set_workspace_config changed nothing on disk.
        with open(os.path.join(self.session.app_config_dir, "workspace.json")) as f:
            self.assertEqual(json.load(f)["origin"], ws)

        # A link to another origin: cancelled in the page, opened by the system browser.
        self.go("bridge", "foreign-link")
        self.click()
        wait_until(lambda: "https://example.invalid/foreign?x=1" in self.opened(), 10, what="the foreign link")

        # A sign-in link of the (http, loopback) workspace: only the browser gets it.
        self.go("foreign-link", "oauth-link")
        self.click()
        wait_until(lambda: f"{ws}/api/auth/oauth/google?state=s1" in self.opened(), 10, what="the sign-in link")
        self.assertEqual(self.requested(self.workspace, "/api/auth/oauth/google"), [])

        # A same-origin link that asks for a new window (target _blank, its own or the base element's, or
        # Ctrl or Shift held) opens in the main window.
        after = "oauth-link"
        for case, modifiers, opened in (("same-origin-blank", (), "opened-blank"),
                                        ("same-origin-ctrl", ("ctrl",), "opened-ctrl"),
                                        ("same-origin-shift", ("shift",), "opened-shift"),
                                        ("base-blank", (), "opened-base")):
            self.go(after, case)
            self.click(*modifiers)
            self.assertEqual(self.ready(opened)[0]["href"], f"{ws}/case/{opened}")
            after = opened
        # mailto with _blank and a javascript: link with _blank: refused, never handed out.
        self.go(after, "mailto-blank")
        self.click()
        self.go("mailto-blank", "javascript-blank")
        self.click()
        self.quiet()
        self.assertEqual(self.reports("javascript-ran"), [])
        self.assertEqual(len(self.opened()), 2, self.opened())
        self.assertEqual(self.visible_windows(app), [self.window])

        # window.open to another origin goes to the browser; inside the workspace it replaces the page.
        self.go("javascript-blank", "open-foreign")
        self.click()
        wait_until(lambda: "https://example.invalid/popup" in self.opened(), 10, what="the routed window.open")

        # A pop-up from a timer answers no click (the last one is used up): no browser. Inside the
        # workspace it still replaces the page.
        self.go("open-foreign", "timer-popup")
        self.ready("timer-inside")
        self.assertNotIn("https://example.invalid/timer-popup", self.opened())
        self.assertEqual(app.stderr().count(REFUSED_LINE), 1, app.stderr())

        self.go("timer-inside", "open-inside")
        self.click()
        self.ready("inside-popup")
        # A sign-in button that asks its server for the address first still opens the browser.
        self.go("inside-popup", "fetch-popup")
        self.click()
        wait_until(lambda: "https://example.invalid/after-fetch" in self.opened(), 10 + SIGN_IN_URL_DELAY,
                   what="the pop-up after the fetch")
        self.assertEqual(self.visible_windows(app), [self.window])

        # A plain same-origin link stays in the window.
        self.go("fetch-popup", "plain-link")
        self.click()
        self.ready("plain-target")

        # Frames: the workspace's own loads, another origin's and a data: frame stay empty.
        self.go("plain-target", "frames")
        frames = self.workspace.wait_report(lambda r: r.get("kind") == "frames", 15, what="the frames report")[0]
        self.assertTrue(self.requested(self.workspace, "/own-frame"))
        self.assertEqual(self.requested(self.foreign, "/frame"), [])
        self.assertEqual(frames["seen"]["foreign"], "about:blank")
        self.assertNotEqual(frames["seen"]["data"], data_page)

        # Script navigations to other schemes neither leave nor load; the page stays.
        self.go("frames", "schemes")
        done = self.workspace.wait_report(lambda r: r.get("kind") == "schemes-done", 15, what="the scheme navigations")
        self.assertEqual(done[0]["href"], f"{ws}/case/schemes")
        self.quiet()
        self.assertEqual(self.reports("data-loaded"), [])
        self.assertEqual(self.reports("file-loaded"), [])
        self.assertEqual(sorted(self.opened()), sorted([
            "https://example.invalid/foreign?x=1",
            f"{ws}/api/auth/oauth/google?state=s1",
            "https://example.invalid/popup",
            "https://example.invalid/after-fetch",
        ]))
        self.assertEqual(self.visible_windows(app), [self.window])
        self.assertTrue(app.running(), app.stderr())

    def test_pop_ups_open_the_browser_only_in_answer_to_a_click(self):
        spam = 40
        self.workspace.page("/", case_page("spam", "", f"""
            var left = {spam};
            var timer = setInterval(function () {{
              window.open('https://example.invalid/spam-' + left);
              if (--left === 0) {{ clearInterval(timer); report({{kind: 'spam-done'}}); }}
            }}, 50);
        """))
        self.workspace.page("/case/two-pop-ups", case_page("two-pop-ups", (
            '<button class="fill" onclick="window.open(\'https://example.invalid/first\'); '
            'window.open(\'https://example.invalid/second\')">two</button>')))

        app = self.session.launch()
        self.window = app.window_id()
        wait_until(lambda: app.is_viewable(self.window), 10, what="the window to be mapped")

        # Nobody touches the window: a timer's pop-ups open nothing, and say so once.
        self.workspace.wait_report(lambda r: r.get("kind") == "spam-done", 30, what="the timer's pop-ups")
        self.quiet()
        self.assertEqual(self.opened(), [])
        self.assertEqual(app.stderr().count(REFUSED_LINE), 1, app.stderr())

        # One click that asks for two: only the first.
        self.go("spam", "two-pop-ups")
        self.click()
        wait_until(lambda: self.opened(), 10, what="the first pop-up of the click")
        self.quiet()
        self.assertEqual(self.opened(), ["https://example.invalid/first"])
        self.assertEqual(self.visible_windows(app), [self.window])
        self.assertTrue(app.running(), app.stderr())

    def open_link_from_menu(self, app, item=1):
        """Right click in the middle of the page, then the menu's `item`th item picked by keyboard."""
        self.session.run_tool("xdotool", "mousemove", "--window", self.window, "400", "300", "click", "3")
        wait_until(lambda: len(self.visible_windows(app)) > 1, 10, what="the context menu")
        self.session.run_tool("xdotool", "key", *["Down"] * item, "Return")

    def test_context_menu_open_link_goes_where_a_left_click_goes(self):
        ws = self.workspace.origin
        downloads = os.path.join(self.session.home, "Downloads")
        with open(os.path.join(self.session.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        # (case, link, menu item: 1 "Open Link", 2 "Open Link in New Window"; address the system
        # browser gets, page the window shows next, file saved in Downloads)
        cases = (
            ("menu-foreign", 'href="https://example.invalid/menu?x=1"', 1, "https://example.invalid/menu?x=1", None,
             None),
            ("menu-sign-in", 'href="/api/auth/oauth/menu?state=s2"', 1, f"{ws}/api/auth/oauth/menu?state=s2", None,
             None),
            ("menu-inside", 'href="/case/menu-target"', 1, None, "menu-target", None),
            # A download link is saved, as a left click saves it, and the page stays.
            ("menu-download", 'href="/notes.txt" download', 1, None, None, "notes.txt"),
            ("menu-download-new-window", 'href="/plan.txt" download', 2, None, None, "plan.txt"),
        )
        self.workspace.page("/", case_page("start", ""))
        for name, link, _, _, _, saved in cases:
            self.workspace.page(f"/case/{name}", case_page(name, f'<a class="fill" {link}>{name}</a>'))
            if saved:
                self.workspace.routes[f"/{saved}"] = (200, {"Content-Type": "text/plain"}, saved.encode())
        self.workspace.page("/case/menu-target", case_page("menu-target", "<p>menu target</p>"))

        app = self.session.launch()
        self.window = app.window_id()
        wait_until(lambda: app.is_viewable(self.window), 10, what="the window to be mapped")
        self.ready("start", timeout=30)
        after = "start"
        for name, _, item, browser, shown, saved in cases:
            with self.subTest(name):
                self.go(after, name)
                self.open_link_from_menu(app, item)
                # A link for the browser or a saved file leaves the page where it is, and the next case
                # starts there.
                after = shown or name
                if browser:
                    wait_until(lambda: browser in self.opened(), 10, what=f"the browser for {name}")
                elif saved:
                    path = os.path.join(downloads, saved)
                    wait_until(lambda: os.path.isfile(path) and open(path).read() == saved, 20,
                               what=f"{saved} in Downloads")
                else:
                    self.ready(shown)
        self.go(after, "menu-target")
        self.quiet()
        self.assertEqual(self.opened(), [browser for _, _, _, browser, _, _ in cases if browser])
        self.assertEqual(self.requested(self.workspace, "/api/auth/oauth/menu"), [])
        self.assertEqual(sorted(os.listdir(downloads)), ["notes.txt", "plan.txt"])
        self.assertEqual(self.visible_windows(app), [self.window])
        self.assertTrue(app.running(), app.stderr())

    def test_a_window_opened_without_an_address_leaves_the_workspace_and_routes_its_first_address(self):
        ws = self.workspace.origin
        contents = "{native: typeof w.__ZELQA_NATIVE__, ipc: typeof w.__ZELQA_IPC__}"
        # The message channel itself, without the key that only our scripts hold.
        command = """w.webkit.messageHandlers.zelqa.postMessage({command: 'get_workspace_config', args: {}})
                     .then(function (v) { return !!(v && v.ok); }, function () { return false; })"""
        click_scripts = {
            # Held, never given an address: our scripts and commands are not there, a second one is refused,
            # printing opens nothing, and after 10 s it is gone.
            "empty-held": f"""
                var w = window.open('');
                var held = {{kind: 'held', got: w !== null, second: window.open('') === null, contents: {contents}}};
                {command}.then(function (ok) {{ held.command = ok; report(held); }});
                w.print();
                var waited = 0;
                var timer = setInterval(function () {{
                  waited += 250;
                  if (!w.closed && waited < 20000) return;
                  clearInterval(timer);
                  report({{kind: 'expired', closed: w.closed, again: window.open('') !== null}});
                }}, 250);
            """,
            # The sign-in pattern: the window first, its address after the server's slow answer.
            "empty-foreign": """
                var w = window.open('');
                report({kind: 'foreign-opened', got: w !== null});
                fetch('/empty-pop-up-url').then(function (r) { return r.text(); }).then(function (url) {
                  w.location = url;
                  setTimeout(function () { report({kind: 'foreign-after', href: location.href}); }, 1000);
                });
            """,
            "empty-inside": "var w = window.open(''); w.location = '/case/empty-target';",
        }
        for name, script in click_scripts.items():
            self.workspace.page(f"/case/{name}", case_page(
                name, f'<button class="fill" onclick="{html.escape(script)}">go</button>'))
        self.workspace.page("/case/empty-target", case_page("empty-target", "<p>target</p>"))
        self.workspace.page("/", case_page("empty-timer", "", """
            setTimeout(function () {
              var w = window.open('');
              if (w) w.location = 'https://example.invalid/empty-timer';
              setTimeout(function () { report({kind: 'timer-after', href: location.href}); }, 1500);
            }, 300);
        """))

        def slow_address(_record):
            time.sleep(SIGN_IN_URL_DELAY)
            return 200, {"Content-Type": "text/plain", "Cache-Control": "no-store"}, b"https://example.invalid/empty"
        self.workspace.routes["/empty-pop-up-url"] = slow_address

        app = self.session.launch()
        self.window = app.window_id()
        wait_until(lambda: app.is_viewable(self.window), 10, what="the window to be mapped")

        # Without a click nothing opens, and the workspace stays.
        after = self.workspace.wait_report(lambda r: r.get("kind") == "timer-after", 30, what="the timer's window")
        self.assertEqual(after[0]["href"], f"{ws}/")

        self.go("empty-timer", "empty-held")
        self.click()
        held = self.workspace.wait_report(lambda r: r.get("kind") == "held", 10, what="the held window")[0]
        self.assertEqual(held, {"kind": "held", "got": True, "second": True, "command": False,
                                "contents": {"native": "undefined", "ipc": "undefined"}})
        expired = self.workspace.wait_report(lambda r: r.get("kind") == "expired", 30, what="the window's end")[0]
        self.assertEqual(expired, {"kind": "expired", "closed": True, "again": True})

        # The next document's window is not refused for the one the last document left.
        self.go("empty-held", "empty-foreign")
        self.click()
        self.assertTrue(self.workspace.wait_report(lambda r: r.get("kind") == "foreign-opened", 10)[0]["got"])
        wait_until(lambda: "https://example.invalid/empty" in self.opened(), 10 + SIGN_IN_URL_DELAY,
                   what="the address of the window, in the browser")
        after = self.workspace.wait_report(lambda r: r.get("kind") == "foreign-after", 10, what="the page after")
        self.assertEqual(after[0]["href"], f"{ws}/case/empty-foreign")

        self.go("empty-foreign", "empty-inside")
        self.click()
        self.ready("empty-target")
        self.quiet()
        self.assertEqual(self.opened(), ["https://example.invalid/empty"])
        self.assertEqual(self.visible_windows(app), [self.window])
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
