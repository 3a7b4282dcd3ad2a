"""Signed self-update end to end: the program built against a loopback release server (zelqa-ai-update-test,
whose endpoint is https://127.0.0.1:<ZELQA_UPDATE_PORT>/releases/latest.json and whose update key is the build
tree's test key) runs from a copy in a temporary directory, so an installation replaces that copy and never
the build output. TLS is real (a test CA through SSL_CERT_FILE) and the packages are signed at test time with
the minisign tool. The test runs in a network namespace of its own when the system allows one, so the fixed
port cannot be taken by anyone else and nothing can leave loopback; otherwise it checks that the port is free.
"""
import contextlib
import ctypes
import fcntl
import hashlib
import json
import os
import shutil
import signal
import socket
import ssl
import stat
import struct
import subprocess
import sys
import threading
import time
import unittest
from unittest import mock

from harness import Session, WorkspaceServer, wait_until
from notification_recorder import NotificationRecorder
from test_tray_shortcut_links import TrayTestCase

UPDATE_BIN = os.environ.get("ZELQA_UPDATE_BIN", "")
UPDATE_PORT = int(os.environ.get("ZELQA_UPDATE_PORT", "0"))
UPDATE_KEY = os.environ.get("ZELQA_UPDATE_KEY", "")
MANIFEST_PATH = "/releases/latest.json"
PACKAGE_PATH = "/releases/zelqa-ai-1.0.3"
# Options that GTK knows are kept too: the user gave them.
ARGS = ["first-argument", "two words", "--class", "Probe", "--name=kept"]
CHECK_LABEL = "Check for Updates"
INSTALL_LABEL = "Install Update v1.0.3 & Restart"
AVAILABLE = ("Zelqa Update Available",
             'Zelqa v1.0.3 is ready. Click "Install Update v1.0.3 & Restart" in the tray menu to install.')
BUSY = ("Update Already In Progress", "Zelqa is currently checking for or installing an update.")
REPLACED = ("Update Failed",
            "Could not install v1.0.3: Zelqa was replaced on disk since it started. Please restart Zelqa.")
# What a package of the program is named while it is written beside it.
PACKAGE_PREFIX = ".zelqa-ai.zelqa-update-"
PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """The relaunched program outlives its parent; as a subreaper the test inherits it and can reap it."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def stop_orphan(pid, timeout=5):
    """Stops an inherited process by its pid and reaps it."""
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with contextlib.suppress(ChildProcessError):
            if os.waitpid(pid, os.WNOHANG)[0] == pid:
                return
        time.sleep(0.05)
    with contextlib.suppress(ProcessLookupError):
        os.kill(pid, signal.SIGKILL)
    with contextlib.suppress(ChildProcessError):
        os.waitpid(pid, 0)


def make_certificates(directory):
    """A test CA and a server certificate for 127.0.0.1 signed by it; returns (ca, cert, key)."""
    ca, ca_key = os.path.join(directory, "ca.pem"), os.path.join(directory, "ca.key")
    cert, key = os.path.join(directory, "server.pem"), os.path.join(directory, "server.key")
    csr, ext = os.path.join(directory, "server.csr"), os.path.join(directory, "server.ext")
    new_key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run = lambda *cmd: subprocess.run(cmd, check=True, capture_output=True, timeout=30)  # noqa: E731
    run("openssl", "req", "-x509", *new_key, "-keyout", ca_key, "-out", ca, "-days", "2",
        "-subj", "/CN=Zelqa Update Test CA")
    with open(ext, "w") as f:
        f.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    run("openssl", "req", "-new", *new_key, "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    run("openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return ca, cert, key


def sign(path, trusted_comment):
    """The minisign signature file's text for `path`, made with the build tree's test key."""
    sig = path + ".minisig"
    subprocess.run(["minisign", "-S", "-s", UPDATE_KEY, "-m", path, "-x", sig, "-t", trusted_comment],
                   check=True, capture_output=True, timeout=30)
    with open(sig) as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def sha256(path):
    return hashlib.sha256(read_bytes(path)).hexdigest()


class ReleaseServer(WorkspaceServer):
    """The workspace test server over TLS on the port compiled into the test program."""

    def __init__(self, port, cert, key):
        self.fixed_port = port
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        super().__init__()

    def server_bind(self):
        self.server_address = (self.server_address[0], self.fixed_port)
        super().server_bind()

    def finish_request(self, request, client_address):
        # The handshake runs in the request's own thread, so a stuck client blocks nobody.
        request.settimeout(10)
        request = self.tls.wrap_socket(request, server_side=True)
        request.settimeout(None)
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass

    def manifests(self):
        return self.find_requests(lambda r: r["path"] == MANIFEST_PATH)


class ProxyRecorder:
    """A loopback port standing in for an HTTPS proxy: it records each request head and closes the
    connection, so a request for an outside host fails here, on loopback."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.heads = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            with conn:
                conn.settimeout(5)
                with contextlib.suppress(OSError):
                    head = conn.recv(4096).decode("latin-1")
                    with self.lock:
                        self.heads.append((time.monotonic(), head.split("\r\n", 1)[0]))

    def requests(self):
        with self.lock:
            return list(self.heads)

    def close(self):
        self.stopping.set()
        self.thread.join(5)
        self.sock.close()


class UpdateTestCase(TrayTestCase):
    def setUp(self):
        super().setUp()
        self.recorder = NotificationRecorder(env=self.session.env())
        self.addCleanup(self.recorder.stop)
        self.seen = 0
        self.orphans = []
        self.addCleanup(lambda: [stop_orphan(pid) for pid in self.orphans])

    def expect_notices(self, expected, timeout=30):
        """The next notices, in order, as (title, body) pairs."""
        got = self.recorder.wait_for(self.seen + len(expected), timeout)[self.seen:]
        self.seen += len(got)
        self.assertEqual([(n["summary"], n["body"]) for n in got], expected)
        return got

    def labels(self):
        bus, menu_path = self.menu()
        return [e["label"] for e in self.bus.menu_layout(bus, menu_path)]

    def wait_label(self, label, timeout=20):
        wait_until(lambda: label in self.labels(), timeout, interval=0.1, what=f"the tray item {label!r}")


class SignedUpdateTest(UpdateTestCase):
    def setUp(self):
        if not (UPDATE_BIN and UPDATE_PORT and UPDATE_KEY):
            self.fail("the update test program was not built (the build found no minisign)")
        super().setUp()
        become_subreaper()
        ca, cert, key = make_certificates(self.session.root)
        self.ca = ca
        self.release = ReleaseServer(UPDATE_PORT, cert, key)
        self.addCleanup(self.release.close)
        # The installed program: a copy the update may replace.
        self.install_dir = os.path.join(self.session.root, "installed")
        os.makedirs(self.install_dir)
        self.program = os.path.join(self.install_dir, "zelqa-ai")
        shutil.copy2(UPDATE_BIN, self.program)
        # The new release: a small program that records how it was started, signed for v1.0.3.
        self.marker = os.path.join(self.session.root, "new-program-started")
        self.package = os.path.join(self.session.root, "zelqa-ai-1.0.3")
        with open(self.package, "w") as f:
            f.write("#!/bin/sh\n# zelqa 1.0.3 stand-in\n"
                    f"printf '%s\\n' \"$$\" \"$0\" \"$@\" > '{self.marker}.tmp' && mv '{self.marker}.tmp' '{self.marker}'\n"
                    "exec sleep 120\n")
        self.package_gate = threading.Event()
        self.package_gate.set()
        self.trickle_stop = threading.Event()
        self.addCleanup(self.trickle_stop.set)

    def pad_package(self, extra):
        """The package made larger, so that a download can be caught before its end; returns its bytes."""
        package = read_bytes(self.package) + b"#" * extra
        with open(self.package, "wb") as f:
            f.write(package)
        return package

    def publish(self, signature, served_bytes, trickle=False):
        manifest = json.dumps({
            "version": "1.0.3", "notes": "Test release.", "pub_date": "2025-06-01T12:00:00Z",
            "platforms": {"linux-x86_64": {"url": f"https://127.0.0.1:{UPDATE_PORT}{PACKAGE_PATH}",
                                           "signature": signature}}}).encode()
        self.release.routes[MANIFEST_PATH] = (200, {"Content-Type": "application/json"}, manifest)

        def package(_record):
            def body():
                if trickle:
                    # A kilobyte at a time, until the program goes away or the test ends.
                    for offset in range(0, len(served_bytes), 1024):
                        if self.trickle_stop.wait(0.02):
                            raise ConnectionAbortedError()
                        yield served_bytes[offset:offset + 1024]
                    return
                # Part of the file, then the rest once the test lets the download finish.
                yield served_bytes[:1024]
                if not self.package_gate.wait(60):
                    raise ConnectionAbortedError()
                yield served_bytes[1024:]
            return 200, {"Content-Type": "application/octet-stream", "Content-Length": str(len(served_bytes))}, body()
        self.release.routes[PACKAGE_PATH] = package

    def launch(self, **env):
        started = time.monotonic()
        app = self.session.launch(*ARGS, binary=self.program, env=self.session.env(SSL_CERT_FILE=self.ca, **env))
        self.item(timeout=30)
        self.wait_label(CHECK_LABEL)
        return app, started

    def begin_download(self, extra, trickle=False):
        """Publishes the package made larger by `extra` bytes, starts the program and clicks through a check
        to the installation, up to the package's request; returns the program and the package's bytes."""
        package = self.pad_package(extra)
        self.publish(sign(self.package, "version:1.0.3 file:zelqa-ai-1.0.3"), package, trickle=trickle)
        app, _ = self.launch()
        self.click(CHECK_LABEL)
        self.expect_notices([AVAILABLE])
        self.wait_label(INSTALL_LABEL)
        self.click(INSTALL_LABEL)
        self.release.wait_request(lambda r: r["path"] == PACKAGE_PATH, 10, what="the package download")
        return app, package

    def quiet_check_announces(self, started):
        """The start-up check, 12 s after the start, announces v1.0.3 and relabels the tray item."""
        got = self.expect_notices([AVAILABLE], timeout=40)
        self.assertEqual((got[0]["app_icon"], got[0]["actions"]), ("", []))
        manifests = self.release.manifests()
        self.assertEqual(len(manifests), 1)
        self.assertGreaterEqual(manifests[0]["time"] - started, 12.0)
        self.wait_label(INSTALL_LABEL)
        self.assertNotIn(CHECK_LABEL, self.labels())

    def test_quiet_check_then_one_click_installs_and_restarts_with_the_same_arguments(self):
        package = self.pad_package(300000)
        self.publish(sign(self.package, "version:1.0.3 file:zelqa-ai-1.0.3"), package)
        self.package_gate.clear()
        app, started = self.launch()
        self.quiet_check_announces(started)

        self.click(INSTALL_LABEL)
        self.expect_notices([("Updating Zelqa", "Downloading and verifying Zelqa v1.0.3...")])
        self.wait_label("Downloading v1.0.3...")
        self.release.wait_request(lambda r: r["path"] == PACKAGE_PATH, 10, what="the package download")
        # A second click while the download runs is refused and changes nothing.
        self.click("Downloading v1.0.3...")
        self.expect_notices([BUSY])
        self.assertIn("Downloading v1.0.3...", self.labels())

        self.package_gate.set()
        self.expect_notices([("Zelqa Updated", "Installed v1.0.3. Restarting...")])
        self.assert_restarted_as_installed(app)
        # The installed program is the package, executable, with nothing left beside it; the server was not
        # asked again for the manifest.
        self.assertEqual(read_bytes(self.program), package)
        self.assertTrue(os.stat(self.program).st_mode & stat.S_IXUSR)
        self.assertEqual(os.listdir(self.install_dir), ["zelqa-ai"])
        self.assertEqual(len(self.release.manifests()), 1)

    def test_an_inherited_appimage_of_another_program_is_left_alone(self):
        # What a program started from another application image inherits: its APPIMAGE and APPDIR.
        other_mount = os.path.join(self.session.root, "editor-mount")
        os.makedirs(other_mount)
        other_image = os.path.join(self.session.root, "Editor.AppImage")
        with open(other_image, "w") as f:
            f.write("#!/bin/sh\n# another program\nexit 0\n")
        os.chmod(other_image, 0o755)
        other_before = read_bytes(other_image)
        package = read_bytes(self.package)
        self.publish(sign(self.package, "version:1.0.3 file:zelqa-ai-1.0.3"), package)
        app, started = self.launch(APPIMAGE=other_image, APPDIR=other_mount)
        self.quiet_check_announces(started)

        self.click(INSTALL_LABEL)
        self.expect_notices([("Updating Zelqa", "Downloading and verifying Zelqa v1.0.3..."),
                             ("Zelqa Updated", "Installed v1.0.3. Restarting...")])
        self.assert_restarted_as_installed(app)
        self.assertEqual(read_bytes(other_image), other_before)
        self.assertEqual(read_bytes(self.program), package)

    def interrupt_mid_download(self, interrupt):
        """Quit from the tray (interrupt None) or a signal while the package trickles in: the program ends with
        0 at once, and nothing of the package stays beside it."""
        before = sha256(self.program)
        app, _ = self.begin_download(4 << 20, trickle=True)  # minutes at the trickle's pace

        partial_path = self.partial_package(8192)
        # A second launch hands over to the running program and leaves its download alone.
        second = self.session.launch(binary=self.program)
        self.assertEqual(second.wait_exit(15), 0, second.stderr())
        self.assertTrue(os.path.exists(partial_path))
        self.assertTrue(app.running(), app.stderr())

        if interrupt is None:
            self.click("Quit Zelqa")
        else:
            os.kill(app.pid, interrupt)
        self.assertEqual(app.wait_exit(15), 0, app.stderr())
        self.assertEqual(os.listdir(self.install_dir), ["zelqa-ai"])
        self.assertEqual(sha256(self.program), before)
        self.assertFalse(os.path.exists(self.marker))

    def partial_package(self, min_size=0):
        """The one package being written beside the program, once it holds min_size bytes."""
        def found():
            names = [n for n in os.listdir(self.install_dir) if n.startswith(PACKAGE_PREFIX)]
            paths = [os.path.join(self.install_dir, n) for n in names]
            return len(paths) == 1 and os.path.getsize(paths[0]) >= min_size and paths[0]
        return wait_until(found, 20, what="the package to be part downloaded")

    def test_leftover_packages_go_at_start_and_nothing_else_does(self):
        d = self.install_dir
        leftover = os.path.join(d, PACKAGE_PREFIX + "AbC123dEf456")
        elsewhere = os.path.join(self.session.root, "elsewhere")
        kept = {
            # The user's own files beside the program.
            ".zelqa-ai.backup": b"a backup",
            ".zelqa-ai.sha256": b"a checksum",
            ".zelqa-ai.config": b"settings",
            ".zelqa-ai.AbC123": b"six letters",
            "zelqa-ai.zelqa-update-AbC123dEf456": b"another name",
            PACKAGE_PREFIX + "AbC123dEf45": b"eleven letters",
            elsewhere: b"a link's target",
        }
        for path, content in [(leftover, b"half a package"), *kept.items()]:
            with open(os.path.join(d, path), "wb") as f:
                f.write(content)
        link, directory = PACKAGE_PREFIX + "LnK456LnK456", PACKAGE_PREFIX + "Dir789Dir789"
        os.symlink(elsewhere, os.path.join(d, link))
        os.mkdir(os.path.join(d, directory))
        # A package that another process is writing, and holds locked.
        held = PACKAGE_PREFIX + "HelD00HelD00"
        writer = open(os.path.join(d, held), "wb")
        self.addCleanup(writer.close)
        fcntl.flock(writer, fcntl.LOCK_EX)
        expected = {"zelqa-ai", link, directory, held, *[n for n in kept if n != elsewhere]}
        if os.geteuid() == 0:
            # Another user's file of the same pattern is not ours to remove.
            foreign = os.path.join(d, PACKAGE_PREFIX + "Usr000Usr000")
            with open(foreign, "wb") as f:
                f.write(b"someone else's")
            os.chown(foreign, 65534, 65534)
            expected.add(os.path.basename(foreign))

        app, _ = self.launch()
        wait_until(lambda: not os.path.lexists(leftover), 20, what="the leftover package to go")
        self.assertEqual(set(os.listdir(d)), expected)
        for path, content in kept.items():
            self.assertEqual(read_bytes(os.path.join(d, path)), content)
        self.assertEqual(os.readlink(os.path.join(d, link)), elsewhere)
        self.assertTrue(app.running(), app.stderr())

    def test_a_second_session_leaves_a_running_download_alone(self):
        self.package_gate.clear()
        app, package = self.begin_download(300000)
        partial = self.partial_package()
        # What a killed copy left: the second copy's sweep removes it, which shows that the sweep ran.
        stale = os.path.join(self.install_dir, PACKAGE_PREFIX + "KiLLed000000")
        with open(stale, "wb") as f:
            f.write(b"half a package")

        # The same user's second desktop session: its own display and session bus, so the second copy
        # cannot hand over to the first and runs in full.
        other = Session()
        self.addCleanup(other.close)
        other.write_workspace(self.srv.origin)
        second = other.launch(binary=self.program, env=other.env(SSL_CERT_FILE=self.ca))
        wait_until(lambda: not os.path.exists(stale), 30, what="the second copy's sweep")
        self.assertTrue(second.running(), second.stderr())
        self.assertTrue(os.path.exists(partial))

        self.package_gate.set()
        self.expect_notices([("Updating Zelqa", "Downloading and verifying Zelqa v1.0.3..."),
                             ("Zelqa Updated", "Installed v1.0.3. Restarting...")])
        self.assert_restarted_as_installed(app)
        self.assertEqual(read_bytes(self.program), package)
        self.assertEqual(os.listdir(self.install_dir), ["zelqa-ai"])

    def test_a_package_killed_mid_download_goes_at_the_next_start(self):
        before = sha256(self.program)
        app, _ = self.begin_download(4 << 20, trickle=True)
        partial = self.partial_package(8192)
        os.kill(app.pid, signal.SIGKILL)
        app.wait_exit(15)
        self.assertTrue(os.path.exists(partial))  # nothing of the killed program removed it

        again = self.session.launch(*ARGS, binary=self.program, env=self.session.env(SSL_CERT_FILE=self.ca))
        wait_until(lambda: not os.path.exists(partial), 30, what="the killed download's package to go")
        self.assertEqual(os.listdir(self.install_dir), ["zelqa-ai"])
        self.assertEqual(sha256(self.program), before)
        self.assertTrue(again.running(), again.stderr())

    def replace_program(self, text):
        """What a package manager does: the new program is written beside the old one and renamed over it."""
        new = os.path.join(self.install_dir, "zelqa-ai.dpkg-new")
        with open(new, "w") as f:
            f.write(text)
        os.chmod(new, 0o755)
        os.rename(new, self.program)

    def test_a_program_replaced_on_disk_is_left_in_place_and_a_restart_is_asked_for(self):
        package = self.pad_package(300000)
        self.publish(sign(self.package, "version:1.0.3 file:zelqa-ai-1.0.3"), package)
        app, _ = self.launch()
        # Replaced while the package downloads, then again before the next install: neither time does
        # the package take the new program's place.
        for when in ("during the download", "before the click"):
            with self.subTest(when):
                self.click(CHECK_LABEL)
                self.expect_notices([AVAILABLE])
                self.wait_label(INSTALL_LABEL)
                upgraded = f"#!/bin/sh\n# the package manager's program, {when}\nexit 0\n"
                if when == "during the download":
                    self.package_gate.clear()
                    self.click(INSTALL_LABEL)
                    self.release.wait_request(lambda r: r["path"] == PACKAGE_PATH, 10, what="the download")
                    self.partial_package()
                    self.replace_program(upgraded)
                    self.package_gate.set()
                else:
                    self.replace_program(upgraded)
                    self.click(INSTALL_LABEL)
                self.expect_notices([("Updating Zelqa", "Downloading and verifying Zelqa v1.0.3..."), REPLACED])
                self.wait_label(CHECK_LABEL)
                self.assertEqual(os.listdir(self.install_dir), ["zelqa-ai"])
                self.assertEqual(read_bytes(self.program).decode(), upgraded)
                self.assertFalse(os.path.exists(self.marker))
                self.assertTrue(app.running(), app.stderr())

    def assert_restarted_as_installed(self, app):
        """The old process ends with 0 and the installed program starts with the same arguments."""
        self.assertEqual(app.wait_exit(20), 0, app.stderr())
        started_as = wait_until(lambda: os.path.exists(self.marker) and read_bytes(self.marker), 20,
                                what="the new program to start")
        pid, program, *args = started_as.decode().splitlines()
        self.orphans.append(int(pid))
        self.assertEqual(program, self.program)
        self.assertEqual(args, ARGS)
        self.assertTrue(os.path.exists(f"/proc/{pid}"), "the new program is not running")

    def test_bad_signature_is_refused_and_the_program_stays_byte_for_byte(self):
        signed = read_bytes(self.package)
        # The signature holds for the signed file, not for what the server delivers.
        self.publish(sign(self.package, "version:1.0.3 file:zelqa-ai-1.0.3"), signed.replace(b"sleep", b"sleeq"))
        before = sha256(self.program)
        app, started = self.launch()
        self.quiet_check_announces(started)

        self.click(INSTALL_LABEL)
        self.expect_notices([
            ("Updating Zelqa", "Downloading and verifying Zelqa v1.0.3..."),
            ("Update Failed", "Could not install v1.0.3: Signature does not match the downloaded file"),
        ])
        self.wait_label(CHECK_LABEL)
        self.assertEqual(sha256(self.program), before)
        self.assertEqual(os.listdir(self.install_dir), ["zelqa-ai"])
        self.assertFalse(os.path.exists(self.marker))
        self.assertTrue(app.running(), app.stderr())
        # Nothing is kept: the next click asks the server again.
        self.click(CHECK_LABEL)
        self.expect_notices([AVAILABLE])
        self.assertEqual(len(self.release.manifests()), 2)
        self.wait_label(INSTALL_LABEL)


# Each way the program is ended while it downloads a package; a session logout sends SIGTERM.
for _name, _interrupt in [("tray_quit", None), ("sigterm", signal.SIGTERM), ("sigint", signal.SIGINT),
                          ("sighup", signal.SIGHUP)]:
    setattr(SignedUpdateTest, f"test_{_name}_mid_download_exits_0_and_leaves_no_partial_package",
            lambda self, interrupt=_interrupt: self.interrupt_mid_download(interrupt))


class ProductEndpointTest(UpdateTestCase):
    def test_unreachable_product_endpoint_gives_check_failed_naming_the_manifest(self):
        # Every HTTPS request of the program goes to a loopback port that drops it, so the product site is
        # never reached, even where it would resolve.
        proxy = ProxyRecorder()
        self.addCleanup(proxy.close)
        proxy_url = f"http://127.0.0.1:{proxy.port}"
        started = time.monotonic()
        app = self.session.launch(env=self.session.env(https_proxy=proxy_url, HTTPS_PROXY=proxy_url))
        self.item(timeout=30)
        self.click(CHECK_LABEL)
        got = self.expect_notices([("Update Check Failed", mock.ANY)])
        body = got[0]["body"]
        prefix, suffix = "Could not reach zelqa.ai/releases/latest.json (", ")."
        self.assertTrue(body.startswith(prefix) and body.endswith(suffix) and len(body) > len(prefix + suffix), body)
        self.assertEqual([line for _, line in proxy.requests()], ["CONNECT zelqa.ai:443 HTTP/1.1"])
        # The quiet start-up check meets the same failure and says nothing.
        wait_until(lambda: len(proxy.requests()) >= 2, 30, what="the start-up check")
        self.assertGreaterEqual(proxy.requests()[1][0] - started, 12.0)
        self.assertEqual(self.recorder.settle(2.0)[self.seen:], [])
        self.assertIn(CHECK_LABEL, self.labels())
        self.assertTrue(app.running(), app.stderr())


# Loopback up in a fresh network namespace: SIOCGIFFLAGS / SIOCSIFFLAGS on "lo".
def bring_loopback_up():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH22x", b"lo", 0)
        flags = struct.unpack("16sH22x", fcntl.ioctl(s, 0x8913, request))[1]
        fcntl.ioctl(s, 0x8914, struct.pack("16sH22x", b"lo", flags | 0x1))


def run_in_private_network():
    """Runs this file again, in place of this process, in a network namespace of its own; returns only when
    the system allows none."""
    cmd = ["unshare", "-n"] if os.geteuid() == 0 else ["unshare", "-r", "-n"]
    if shutil.which("unshare") is None or subprocess.run(cmd + ["true"], capture_output=True).returncode != 0:
        return
    os.environ["ZELQA_E2E_PRIVATE_NETWORK"] = "1"
    os.execvp(cmd[0], cmd + [sys.executable, os.path.abspath(__file__), *sys.argv[1:]])


if __name__ == "__main__":
    if os.environ.get("ZELQA_E2E_PRIVATE_NETWORK") == "1":
        bring_loopback_up()
    else:
        run_in_private_network()
        if UPDATE_PORT:
            with socket.socket() as probe:
                try:
                    probe.bind(("127.0.0.1", UPDATE_PORT))
                except OSError as error:
                    sys.exit(f"port {UPDATE_PORT} of the update test is taken: {error}")
    unittest.main()
