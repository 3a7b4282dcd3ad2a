"""The install: `cmake --install` into a DESTDIR lays out the desktop program, its files pass their
validators, and the installed program runs with the window class its launcher names."""
import configparser
import os
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

from harness import E2ETestCase, wait_until

APP_ID = "ai.zelqa.app"
HICOLOR_SIZES = (16, 24, 32, 48, 64, 128, 256, 512)
EXPECTED = {
    "usr/bin/zelqa-ai",
    f"usr/share/applications/{APP_ID}.desktop",
    f"usr/share/metainfo/{APP_ID}.metainfo.xml",
    f"usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
} | {f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png" for n in HICOLOR_SIZES}


def read_entry(path):
    entry = configparser.RawConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path)
    return entry["Desktop Entry"]


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", head[16:24])


class InstallTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.destdir = tempfile.mkdtemp(prefix="zelqa-install-")
        r = subprocess.run(["cmake", "--install", os.environ["ZELQA_BUILD_DIR"], "--prefix", "/usr"],
                           env=dict(os.environ, DESTDIR=cls.destdir), capture_output=True, text=True, timeout=120)
        if r.returncode != 0:
            shutil.rmtree(cls.destdir, ignore_errors=True)
            raise AssertionError(r.stdout + r.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def installed(self, relative):
        return os.path.join(self.destdir, relative)

    def test_file_list_and_icon_sizes(self):
        files = {os.path.relpath(os.path.join(d, f), self.destdir)
                 for d, _, names in os.walk(self.destdir) for f in names}
        self.assertEqual(files, EXPECTED)
        self.assertTrue(os.access(self.installed("usr/bin/zelqa-ai"), os.X_OK))
        for n in HICOLOR_SIZES:
            self.assertEqual(png_size(self.installed(f"usr/share/icons/hicolor/{n}x{n}/apps/{APP_ID}.png")), (n, n))

    def test_validators_pass(self):
        entry = self.installed(f"usr/share/applications/{APP_ID}.desktop")
        r = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=30)
        # Hints count too: the entry should give the validator nothing to say.
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))
        metainfo = self.installed(f"usr/share/metainfo/{APP_ID}.metainfo.xml")
        r = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The program carries the offline page's fonts, which are not under our own licence.
        licence = ET.parse(metainfo).getroot().findtext("project_license")
        self.assertEqual(set(licence.split(" AND ")), {"MIT", "OFL-1.1"})
        # The metadata and the launcher entry it names, read together as software centres read them.
        r = subprocess.run(["appstreamcli", "validate-tree", "--no-net", "--pedantic", self.installed("usr")],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

        section = read_entry(entry)
        self.assertEqual(section["Exec"], "zelqa-ai %u")
        self.assertEqual(section["Icon"], APP_ID)
        self.assertEqual(section["Terminal"], "false")

    def test_installed_program_runs_with_the_launchers_window_class(self):
        program = self.installed("usr/bin/zelqa-ai")
        srv = self.server()
        self.session.write_workspace(srv.origin)
        app = self.session.launch(binary=program)
        wid = app.window_id()
        # WM_CLASS(STRING) = "instance", "class": docks match the class against StartupWMClass.
        wm_class = self.session.run_tool("xprop", "-id", wid, "WM_CLASS").stdout
        klass = wm_class.split("=", 1)[1].split(",")[1].strip().strip('"')
        section = read_entry(self.installed(f"usr/share/applications/{APP_ID}.desktop"))
        self.assertEqual(section["StartupWMClass"], klass)

        # The scheme-handler entry that every start writes names the installed program.
        handler = os.path.join(self.session.data, "applications", f"{APP_ID}-url-handler.desktop")
        wait_until(lambda: os.path.exists(handler), 20, what="the scheme-handler entry")
        self.assertEqual(read_entry(handler)["Exec"], f'"{program}" %u')
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
