"""End-to-end harness: the real zelqa-ai binary under Xvfb and a private session bus, with HOME and the
XDG directories in a temporary folder and loopback peers only. Every wait is bounded and every process
started here is stopped by its own pid."""
import contextlib
import http.server
import json
import os
import shutil
import signal
import socketserver
import subprocess
import tempfile
import threading
import time
import unittest

ZELQA_BIN = os.environ.get("ZELQA_BIN", "")
SOURCE_DIR = os.environ.get("ZELQA_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.dirname(__file__))))
APP_ID = "ai.zelqa.app"
# The reachability probe's user agent; the web view has its own.
PROBE_USER_AGENT = "ZelqaAI/1.0.2"

# Prints the clipboard's text (run as its own process on the session's display).
CLIPBOARD_SCRIPT = """
import sys, gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk, Gdk
sys.stdout.write(Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).wait_for_text() or "")
"""


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Polls `predicate` until it returns a truthy value or `timeout` seconds pass."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"timed out after {timeout}s waiting for {what}")
        time.sleep(interval)


def stop_process(proc, timeout=5):
    if proc is None or proc.poll() is not None:
        return
    with contextlib.suppress(ProcessLookupError):
        proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        with contextlib.suppress(ProcessLookupError):
            proc.kill()
        proc.wait(timeout=timeout)


def stop_pid(pid, timeout=5):
    """Stops a process that is not our child (e.g. a relaunched program) by its pid."""
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return
        time.sleep(0.05)
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)


class Session:
    """A temporary desktop session: Xvfb display, private D-Bus session bus, HOME and XDG dirs."""

    def __init__(self, display=True, bus=True, panel=True, screen="1920x1080"):
        self.screen = screen  # width x height of the display
        self.root = tempfile.mkdtemp(prefix="zelqa-e2e-")
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.runtime = os.path.join(self.root, "runtime")
        self.tmp = os.path.join(self.root, "tmp")
        for d in (self.home, self.config, self.data, self.cache, self.runtime, self.tmp):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.xvfb = None
        self.dbus = None
        self.display = None
        self.bus_address = None
        self.processes = []
        if display:
            self._start_xvfb()
        self.watcher = None
        if bus:
            self._start_bus()
            if panel:
                # A desktop panel's tray host: without one the indicator library falls back to the old
                # status icon, which desktops we support no longer offer.
                from status_notifier import StatusNotifierWatcher
                self.watcher = StatusNotifierWatcher(self.bus_address)

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{self.screen}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = ""
            deadline = time.monotonic() + 15
            while not number.endswith("\n") and time.monotonic() < deadline:
                chunk = f.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip():
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number.strip()

    def _start_bus(self):
        self.dbus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
            env=dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.home))
        line = self.dbus.stdout.readline().strip()
        if not line:
            raise RuntimeError("dbus-daemon did not start")
        self.bus_address = line

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.runtime,
            "TMPDIR": self.tmp,
            "XDG_SESSION_TYPE": "x11",
            "LANG": "C.UTF-8",
            "NO_AT_BRIDGE": "1",
            "GTK_A11Y": "none",
            # Software rendering: Xvfb has no GPU.
            "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
            "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
            "LIBGL_ALWAYS_SOFTWARE": "1",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "SSL_CERT_FILE"):
            if key in os.environ:
                env[key] = os.environ[key]
        if self.display:
            env["DISPLAY"] = self.display
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        else:
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.root, "no-bus")
        env.update({k: v for k, v in extra.items() if v is not None})
        for k, v in extra.items():
            if v is None:
                env.pop(k, None)
        return env

    @property
    def app_config_dir(self):
        return os.path.join(self.config, APP_ID)

    def write_workspace(self, origin):
        os.makedirs(self.app_config_dir, exist_ok=True)
        with open(os.path.join(self.app_config_dir, "workspace.json"), "w") as f:
            f.write(json.dumps({"origin": origin}, indent=2) + "\n")

    def launch(self, *args, env=None, binary=None):
        """Starts the program; returns an App wrapper. Its stderr goes to a file in the session."""
        log_path = os.path.join(self.root, f"stderr-{len(self.processes)}.log")
        log = open(log_path, "wb")
        proc = subprocess.Popen([binary or ZELQA_BIN, *args], env=env or self.env(), stdout=log,
                                stderr=subprocess.STDOUT, cwd=self.home)
        log.close()
        app = App(proc, log_path, self)
        self.processes.append(app)
        return app

    def run_tool(self, *cmd, timeout=10, check=True):
        return subprocess.run(list(cmd), env=self.env(), capture_output=True, text=True, timeout=timeout,
                              check=check)

    def close(self):
        for app in reversed(self.processes):
            stop_process(app.proc)
        if self.watcher:
            self.watcher.close()
        stop_process(self.dbus)
        stop_process(self.xvfb)
        if self.dbus and self.dbus.stdout:
            self.dbus.stdout.close()
        shutil.rmtree(self.root, ignore_errors=True)


class App:
    def __init__(self, proc, log_path, session):
        self.proc = proc
        self.log_path = log_path
        self.session = session

    @property
    def pid(self):
        return self.proc.pid

    def stderr(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_exit(self, timeout):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"process {self.pid} still running after {timeout}s; stderr:\n{self.stderr()}")

    def running(self):
        return self.proc.poll() is None

    def stop(self):
        stop_process(self.proc)

    def children(self, executable):
        """Pids of this program's direct children whose executable's name is `executable`."""
        found = []
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                with open(f"/proc/{name}/stat") as f:
                    # The command name may hold spaces and parentheses; the fields after it do not.
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                with open(f"/proc/{name}/cmdline", "rb") as f:
                    exe = f.read().split(b"\0", 1)[0].decode(errors="replace")
            except (OSError, IndexError, ValueError):
                continue
            if parent == self.pid and os.path.basename(exe) == executable:
                found.append(int(name))
        return found

    def window_id(self, timeout=20):
        """The X11 id of the main window, found by its title and our pid."""
        def find():
            r = self.session.run_tool("xdotool", "search", "--all", "--pid", str(self.pid), "--name", "^Zelqa$",
                                      check=False)
            ids = r.stdout.split()
            return ids[0] if ids else None
        return wait_until(find, timeout, interval=0.2, what="the main window")

    def request_close(self, wid):
        """Sends WM_DELETE_WINDOW, as a window manager does for the close button."""
        from Xlib import X, display, protocol
        d = display.Display(self.session.display)
        try:
            window = d.create_resource_object("window", int(wid))
            protocols = d.intern_atom("WM_PROTOCOLS")
            delete = d.intern_atom("WM_DELETE_WINDOW")
            event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                                 data=(32, [delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event, event_mask=X.NoEventMask)
            # A round trip: flush() alone can leave the request unsent when the connection closes.
            d.sync()
        finally:
            d.close()

    def is_viewable(self, wid):
        r = self.session.run_tool("xwininfo", "-id", wid, check=False)
        return "Map State: IsViewable" in r.stdout

    def page_text(self, wid):
        """The shown page's text, copied the way a user would: focus, select all, copy."""
        self.session.run_tool("xdotool", "windowfocus", "--sync", wid, check=False)
        self.session.run_tool("xdotool", "key", "--clearmodifiers", "ctrl+a", "ctrl+c", check=False)
        r = subprocess.run(["/usr/bin/python3", "-c", CLIPBOARD_SCRIPT], env=self.session.env(),
                           capture_output=True, text=True, timeout=10)
        return r.stdout


class RecordingHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _handle(self, method):
        server = self.server
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        record = {"method": method, "path": self.path, "headers": dict(self.headers.items()), "body": body,
                  "time": time.monotonic()}
        with server.lock:
            server.requests.append(record)
            server.cond.notify_all()
        status, headers, payload = server.respond(record)
        if status is None:  # leave the connection hanging
            time.sleep(30)
            return
        self.send_response(status)
        for k, v in headers.items():
            self.send_header(k, v)
        if "Content-Length" not in headers:
            self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        if method == "HEAD":
            return
        if isinstance(payload, (bytes, bytearray)):
            self.wfile.write(payload)
            return
        # An iterable of chunks (with its own Content-Length): a streamed answer, or one that breaks off
        # midway when the iterable raises ConnectionAbortedError.
        try:
            for chunk in payload:
                self.wfile.write(chunk)
                self.wfile.flush()
        except ConnectionAbortedError:
            self.close_connection = True

    def do_GET(self):
        self._handle("GET")

    def do_POST(self):
        self._handle("POST")

    def do_HEAD(self):
        self._handle("HEAD")


class WorkspaceServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    """A loopback workspace server. `routes` maps a path (without query) to a function
    record -> (status, headers, body) or to a (status, headers, body) tuple (body: bytes, or an iterable of
    chunks); `/report` records what pages
    send back. `status_override` answers every page request with one status."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, host="127.0.0.1"):
        super().__init__((host, 0), RecordingHandler)
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.requests = []
        self.reports = []
        self.routes = {}
        self.status_override = None
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.server_address[1]}"

    def respond(self, record):
        path = record["path"].split("?", 1)[0]
        if path == "/report":
            try:
                self.reports.append(json.loads(record["body"] or b"null"))
            except ValueError:
                self.reports.append(record["body"].decode("utf-8", "replace"))
            return 204, {"Access-Control-Allow-Origin": "*"}, b""
        if self.status_override is not None:
            return self.status_override, {"Content-Type": "text/html"}, b"<!doctype html><title>status</title>"
        route = self.routes.get(path)
        if route is None:
            return 200, {"Content-Type": "text/html; charset=utf-8"}, b"<!doctype html><title>Workspace</title><p>ok"
        if callable(route):
            return route(record)
        return route

    def page(self, path, html):
        self.routes[path] = (200, {"Content-Type": "text/html; charset=utf-8", "Cache-Control": "no-store"},
                             html.encode())

    def find_requests(self, predicate):
        with self.lock:
            return [r for r in self.requests if predicate(r)]

    def probes(self):
        """Requests of the program's reachability probe, told apart by its user agent."""
        return self.find_requests(lambda r: r["headers"].get("User-Agent") == PROBE_USER_AGENT)

    def page_loads(self, path):
        """Requests for `path` made by the web view itself, not by the probe."""
        return self.find_requests(
            lambda r: r["path"] == path and r["headers"].get("User-Agent") != PROBE_USER_AGENT)

    def wait_request(self, predicate, timeout, what="a request"):
        return wait_until(lambda: self.find_requests(predicate), timeout, what=what)

    def wait_report(self, predicate, timeout, what="a report"):
        return wait_until(lambda: [r for r in list(self.reports) if predicate(r)], timeout, what=what)

    def close(self):
        self.shutdown()
        self.server_close()


# Script for workspace pages: send an object to the server's /report endpoint.
REPORT_JS = """
function report(obj) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(obj)});
}
"""


class E2ETestCase(unittest.TestCase):
    """Gives each test a fresh session and stops everything it started."""

    display = True
    bus = True
    panel = True

    def setUp(self):
        if not ZELQA_BIN:
            self.fail("ZELQA_BIN is not set")
        self.session = Session(display=self.display, bus=self.bus, panel=self.panel)
        self.addCleanup(self.session.close)

    def server(self, **kwargs):
        srv = WorkspaceServer(**kwargs)
        self.addCleanup(srv.close)
        return srv
