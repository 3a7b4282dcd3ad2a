"""Downloads: a workspace page starts downloads; files land in the download directory under clean, free
names, and each download ends with exactly one notification on the session bus."""
import json
import os
import re
import signal
import threading
import time
import unittest

from harness import E2ETestCase, Session, wait_until
from notification_recorder import NotificationRecorder

COMPLETE = "Download Complete"
FAILED = "Download Failed"
FAILED_BODY = "Zelqa could not complete the file download."
CUT_FULL_LENGTH = 400_000

# Starts each download from a link with the download attribute (or a frame), one after another.
PAGE = """<!doctype html><title>Workspace</title><body><script>
const downloads = %s;
const spacing = %d;
let next = 0;
function start() {
  if (next >= downloads.length) return;
  const [how, id] = downloads[next++];
  const url = '/file?id=' + id;
  if (how === 'frame') {
    const frame = document.createElement('iframe');
    frame.src = url;
    document.body.appendChild(frame);
  } else {
    const link = document.createElement('a');
    link.href = url;
    link.download = '';
    document.body.appendChild(link);
    link.click();
  }
  setTimeout(start, spacing);
}
window.addEventListener('load', start);
</script>"""

# An export button as web apps write it: a link that asks for a download and a new window at once.
EXPORT_PAGE = """<!doctype html><title>Workspace</title>
<style>html, body { margin: 0; height: 100%%; } a { position: fixed; inset: 0; display: block; }</style>
<a href="/export" download="%s" target="_blank">Workspace with an export link</a>
<script>
window.addEventListener('load', function () { fetch('/report', {method: 'POST', body: '{"kind": "ready"}'}); });
</script>"""
EXPORT_NAME = "export.csv"
EXPORT_BODY = b"name,amount\nfirst row,1\n"


def saved(name):
    return {"summary": COMPLETE, "body": f"Saved {name} to your Downloads folder."}


class DownloadServer:
    """Workspace routes: "/" starts the downloads, "/file?id=N" answers download N."""

    def __init__(self, server, downloads, spacing_ms=400):
        self.downloads = downloads
        self.payloads = {}
        # Every "together" answer waits for the whole batch, so that their names are chosen at one time.
        batch = sum(1 for d in downloads if d[2] == "together")
        self.together = threading.Barrier(batch, timeout=10) if batch else None
        # A "held" answer sends a quarter, sets `quarter_sent` and waits for `release` to send the rest.
        self.quarter_sent = threading.Event()
        self.release = threading.Event()
        order = []
        for index, (how, disposition, kind) in enumerate(downloads):
            self.payloads[index] = (f"payload {index} ".encode() * 500)
            order.append([how, index])
        server.page("/", PAGE % (json.dumps(order), spacing_ms))
        server.routes["/file"] = self.answer

    def answer(self, record):
        index = int(record["path"].rsplit("=", 1)[1])
        _, disposition, kind = self.downloads[index]
        headers = {"Content-Type": "application/octet-stream",
                   # The header carries raw UTF-8 bytes, as servers send them.
                   "Content-Disposition": disposition.encode().decode("latin-1"),
                   "Cache-Control": "no-store"}
        if kind == "cut-close":
            # Announces more than it sends and ends the connection, as a server does that says so.
            headers["Content-Length"] = str(CUT_FULL_LENGTH)
            headers["Connection"] = "close"
            return 200, headers, b"c" * (CUT_FULL_LENGTH // 4)
        if kind == "cut-drop":
            # A kept-alive connection that breaks off midway.
            headers["Content-Length"] = str(CUT_FULL_LENGTH)
            return 200, headers, self.break_off()
        if kind == "held":
            headers["Content-Length"] = str(CUT_FULL_LENGTH)
            return 200, headers, self.held()
        if kind == "together":
            # The body follows a while after the headers, so that no file of the batch is complete
            # before the last one has its name.
            self.together.wait()
            headers["Content-Length"] = str(len(self.payloads[index]))
            return 200, headers, self.after_a_while(self.payloads[index])
        return 200, headers, self.payloads[index]

    @staticmethod
    def after_a_while(payload):
        time.sleep(1.0)
        yield payload

    def held(self):
        yield b"h" * (CUT_FULL_LENGTH // 4)
        self.quarter_sent.set()
        self.release.wait(20)
        yield b"h" * (CUT_FULL_LENGTH - CUT_FULL_LENGTH // 4)

    @staticmethod
    def break_off():
        yield b"d" * (CUT_FULL_LENGTH // 4)
        time.sleep(0.3)
        raise ConnectionAbortedError


class DownloadsTest(E2ETestCase):
    maxDiff = None
    def setUp(self):
        super().setUp()
        self.recorder = NotificationRecorder(env=self.session.env())
        self.addCleanup(self.recorder.stop)

    def start(self, downloads, user_dirs=None, spacing_ms=400):
        if user_dirs is not None:
            with open(os.path.join(self.session.config, "user-dirs.dirs"), "w") as f:
                f.write(user_dirs)
        srv = self.server()
        files = DownloadServer(srv, downloads, spacing_ms)
        self.session.write_workspace(srv.origin)
        app = self.session.launch()
        return app, files

    def notices(self, app, count):
        got = self.recorder.wait_for(count, 60)
        self.assertGreaterEqual(len(got), count, f"notifications: {got}\nstderr:\n{app.stderr()}")
        # Nothing more arrives: no download is announced twice.
        got = self.recorder.settle(2.0)
        for n in got:
            self.assertEqual((n["app_name"], n["app_icon"], n["actions"], n["replaces_id"]), ("Zelqa", "", [], 0))
        return sorted(({"summary": n["summary"], "body": n["body"]} for n in got), key=json.dumps)

    def test_names_are_cleaned_kept_apart_and_announced_once(self):
        downloads_dir = os.path.join(self.session.home, "Downloads")
        os.makedirs(downloads_dir)
        with open(os.path.join(downloads_dir, "report.pdf"), "wb") as f:
            f.write(b"already here")
        downloads = [
            ("link", 'attachment; filename="../../etc/passwd"', "ok"),
            ("frame", 'attachment; filename="dir\\\\sub\\\\notes.txt"', "ok"),
            ("link", 'attachment; filename="a:b*c?.txt"', "ok"),
            ("link", 'attachment; filename=" . my report . pdf . "', "ok"),
            ("link", "attachment; filename*=UTF-8''r%C3%A9sum%C3%A9%20%C3%A9t%C3%A9.pdf", "ok"),
            ("link", 'attachment; filename="report.pdf"', "ok"),
            ("link", 'attachment; filename="cut.bin"', "cut-close"),
            ("link", 'attachment; filename="dropped.bin"', "cut-drop"),
        ]
        app, files = self.start(downloads, 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        received = self.notices(app, len(downloads))

        # The web view may already replace separators and reserved characters; whatever reaches the
        # folder is a plain name inside it.
        patterns = {
            0: r"(.*_)?passwd",
            1: r"(dir_+sub_+)?notes\.txt",
            2: r"a_?b_?c_?\.txt",
            3: r"my report \. pdf",
            4: r"résumé été\.pdf",
            5: r"report \(1\)\.pdf",
        }
        names = sorted(os.listdir(downloads_dir))
        by_index = {}
        for index, pattern in patterns.items():
            matches = [n for n in names if re.fullmatch(pattern, n)]
            self.assertEqual(len(matches), 1, f"download {index}: {pattern} among {names}")
            by_index[index] = matches[0]
            with open(os.path.join(downloads_dir, matches[0]), "rb") as f:
                self.assertEqual(f.read(), files.payloads[index], matches[0])
        for name in names:
            self.assertNotRegex(name, r'[/\\:*?"<>|\x00-\x1f\x7f]')

        with open(os.path.join(downloads_dir, "report.pdf"), "rb") as f:
            self.assertEqual(f.read(), b"already here")
        # The cut-off downloads left no file behind.
        self.assertEqual(set(names) - set(by_index.values()), {"report.pdf"})
        # Nothing escaped the folder.
        for root, _, entries in os.walk(self.session.root):
            for entry in entries:
                if "passwd" in entry:
                    self.assertEqual(root, downloads_dir)

        expected = [saved(name) for name in by_index.values()] + [{"summary": FAILED, "body": FAILED_BODY}] * 2
        self.assertEqual(received, sorted(expected, key=json.dumps))
        self.assertTrue(app.running(), app.stderr())

    def test_a_download_the_engine_drops_is_announced_failed_once_and_leaves_no_file(self):
        downloads_dir = os.path.join(self.session.home, "Downloads")
        app, files = self.start([("link", 'attachment; filename="held.bin"', "held")],
                                'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        files.quarter_sent.wait(30)
        wait_until(lambda: os.path.isdir(downloads_dir)
                   and sorted(os.listdir(downloads_dir)) == ["held.bin", "held.bin.wkdownload"], 10,
                   what="the download's files")
        # The engine's network process ends under the download, as it does when the session bus goes.
        network = wait_until(lambda: app.children("WebKitNetworkProcess"), 10, what="the network process")
        for pid in network:
            os.kill(pid, signal.SIGKILL)
        files.release.set()

        self.assertEqual(self.notices(app, 1), [{"summary": FAILED, "body": FAILED_BODY}])
        self.assertEqual(os.listdir(downloads_dir), [])
        self.assertTrue(app.running(), app.stderr())

    def test_a_dropped_download_removes_only_the_files_the_engine_made(self):
        part = "held.bin.wkdownload"
        # In Downloads before the download; put there by others while it is held; what stays after.
        cases = [
            ("a file saved under the download's name since", {}, {"held.bin": b"mine"}, {"held.bin": b"mine"}),
            ("a file saved under the part file's name since", {}, {part: b"mine"}, {part: b"mine"}),
            # The engine writes through a temporary file of its own when the part file's name is taken.
            ("an earlier part file, and other programs' temporary files before and after",
             {part: b"stale", ".goutputstream-OTHER1": b"other"}, {".goutputstream-LATER1": b"later"},
             {part: b"stale", ".goutputstream-OTHER1": b"other", ".goutputstream-LATER1": b"later"}),
        ]
        for index, (what, before, meanwhile, left) in enumerate(cases):
            with self.subTest(what):
                if index:
                    self.session = Session()
                    self.addCleanup(self.session.close)
                    self.recorder = NotificationRecorder(env=self.session.env())
                    self.addCleanup(self.recorder.stop)
                downloads_dir = os.path.join(self.session.home, "Downloads")
                os.makedirs(downloads_dir)
                for name, content in before.items():
                    with open(os.path.join(downloads_dir, name), "wb") as f:
                        f.write(content)
                app, files = self.start([("link", 'attachment; filename="held.bin"', "held")],
                                        'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
                files.quarter_sent.wait(30)
                engine_files = lambda: set(os.listdir(downloads_dir)) - set(before)
                wait_until(lambda: len(engine_files()) == 2, 10, what="the download's files")
                if part in before:
                    self.assertRegex(" ".join(sorted(engine_files())), r"^\.goutputstream-\w{6} held\.bin$")
                # The engine reports its files to the program before it writes: with the quarter on disk,
                # the program knows them.
                writing = next(name for name in engine_files() if name != "held.bin")
                wait_until(lambda: os.path.getsize(os.path.join(downloads_dir, writing)) >= CUT_FULL_LENGTH // 4,
                           10, what="the quarter on disk")
                time.sleep(0.5)
                for name, content in meanwhile.items():
                    path = os.path.join(downloads_dir, name)
                    with open(path + ".new", "wb") as f:
                        f.write(content)
                    os.rename(path + ".new", path)
                for pid in wait_until(lambda: app.children("WebKitNetworkProcess"), 10, what="the network process"):
                    os.kill(pid, signal.SIGKILL)
                files.release.set()

                self.assertEqual(self.notices(app, 1), [{"summary": FAILED, "body": FAILED_BODY}])
                found = {}
                for name in os.listdir(downloads_dir):
                    with open(os.path.join(downloads_dir, name), "rb") as f:
                        content = f.read()
                    found[name] = content if len(content) < 64 else f"{len(content)} bytes of the download"
                self.assertEqual(found, left)
                self.assertTrue(app.running(), app.stderr())
                app.stop()

    def test_downloads_of_one_name_started_together_each_get_a_name_of_their_own(self):
        downloads = [("frame", 'attachment; filename="same.pdf"', "together")] * 6
        app, files = self.start(downloads, 'XDG_DOWNLOAD_DIR="$HOME/Downloads"\n', spacing_ms=5)
        received = self.notices(app, len(downloads))
        downloads_dir = os.path.join(self.session.home, "Downloads")
        names = ["same.pdf"] + [f"same ({n}).pdf" for n in range(1, len(downloads))]
        self.assertEqual(sorted(os.listdir(downloads_dir)), sorted(names))
        contents = []
        for name in names:
            with open(os.path.join(downloads_dir, name), "rb") as f:
                contents.append(f.read())
        self.assertEqual(sorted(contents), sorted(files.payloads.values()))
        self.assertEqual(received, sorted([saved(name) for name in names], key=json.dumps))

    def test_missing_download_folder_is_created_with_its_parents(self):
        downloads = [("link", 'attachment; filename="plan.txt"', "ok")]
        app, files = self.start(downloads, 'XDG_DOWNLOAD_DIR="$HOME/new/nested/Downloads"\n')
        received = self.notices(app, 1)
        path = os.path.join(self.session.home, "new", "nested", "Downloads", "plan.txt")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), files.payloads[0])
        self.assertEqual(received, [saved("plan.txt")])

    def test_without_a_download_folder_the_home_directory_is_used(self):
        downloads = [("link", 'attachment; filename=".profile-backup"', "ok")]
        app, files = self.start(downloads)
        received = self.notices(app, 1)
        # The leading dot goes, so the file does not hide in the home directory.
        with open(os.path.join(self.session.home, "profile-backup"), "rb") as f:
            self.assertEqual(f.read(), files.payloads[0])
        self.assertEqual(received, [saved("profile-backup")])

    def test_a_download_link_with_a_new_window_target_is_saved_and_the_workspace_stays(self):
        srv = self.server()
        srv.page("/", EXPORT_PAGE % EXPORT_NAME)
        srv.routes["/export"] = (200, {"Content-Type": "text/csv", "Cache-Control": "no-store"}, EXPORT_BODY)
        with open(os.path.join(self.session.config, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.session.write_workspace(srv.origin)
        app = self.session.launch()
        wid = app.window_id()
        srv.wait_report(lambda r: r.get("kind") == "ready", 30, what="the workspace page")
        time.sleep(0.3)   # first layout done before the click
        self.session.run_tool("xdotool", "mousemove", "--window", wid, "400", "300", "click", "1")

        self.assertEqual(self.notices(app, 1), [saved(EXPORT_NAME)])
        with open(os.path.join(self.session.home, "Downloads", EXPORT_NAME), "rb") as f:
            self.assertEqual(f.read(), EXPORT_BODY)
        text = app.page_text(wid)
        self.assertIn("Workspace with an export link", text)
        self.assertNotIn("first row", text)
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
