"""The program under the user's locale: a locale that writes numbers with a decimal comma changes nothing
in what the program writes for the toolkit."""
import os
import shutil
import subprocess
import tempfile
import unittest

from harness import REPORT_JS, E2ETestCase, Session, stop_process, wait_until

COMMA_LOCALE = "de_DE.UTF-8"
THEME_ERROR = "Theme parsing error"
# GTK's words when the C library has no such locale: the run would then prove nothing.
LOCALE_MISSING = "Locale not supported by C library"

PAGE = """<!doctype html><title>Workspace</title><body><script>%s
window.addEventListener('load', function () { report({kind: 'ready', language: navigator.language}); });
</script>""" % REPORT_JS


def comma_locale_path(folder):
    """LOCPATH for the comma locale: nothing when the machine has it, else a folder in `folder` where
    localedef makes it (the machine's own locales stay as they are)."""
    listed = subprocess.run(["locale", "-a"], capture_output=True, text=True, timeout=10).stdout.split()
    if "de_DE.utf8" in listed or COMMA_LOCALE in listed:
        return None
    path = os.path.join(folder, "locales")
    os.makedirs(path)
    # localedef warns about the locale sources it reads and may exit 1 while still writing the locale.
    subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", os.path.join(path, COMMA_LOCALE)],
                   capture_output=True, timeout=120)
    if not os.path.isdir(os.path.join(path, COMMA_LOCALE)):
        raise AssertionError("localedef could not make the comma locale (tools/setup.sh installs `locales`)")
    return path


class CommaLocaleTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="zelqa-locale-")
        try:
            cls.locpath = comma_locale_path(cls.folder)
        except BaseException:
            shutil.rmtree(cls.folder, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_the_window_style_parses_in_a_dot_and_a_comma_locale(self):
        # Locale, what the environment adds for it, and the page's language, which shows that the
        # locale reached the program.
        cases = [("C.UTF-8", {}, "C"), (COMMA_LOCALE, {"LOCPATH": self.locpath}, "de-DE")]
        for name, extra, language in cases:
            with self.subTest(locale=name):
                session = self.session if name == "C.UTF-8" else Session()
                if session is not self.session:
                    self.addCleanup(session.close)
                srv = self.server()
                srv.page("/", PAGE)
                session.write_workspace(srv.origin)
                app = session.launch(env=session.env(LANG=name, LC_ALL=name, **extra))
                wid = app.window_id()
                wait_until(lambda: app.is_viewable(wid), 10, what="the window to be mapped")
                report = srv.wait_report(lambda r: r.get("kind") == "ready", 30, what="the workspace page")[0]
                self.assertEqual(report["language"], language)
                stderr = app.stderr()
                self.assertNotIn(LOCALE_MISSING, stderr)
                self.assertNotIn(THEME_ERROR, stderr)
                self.assertTrue(app.running(), stderr)
                stop_process(app.proc)


if __name__ == "__main__":
    unittest.main()
