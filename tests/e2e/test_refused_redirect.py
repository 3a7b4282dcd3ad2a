"""A workspace whose start answers with a redirect the window refuses (the same host on another port, which
the reachability check accepts): the window shows the offline page with the reason instead of staying blank, and
going back to the workspace on its own stays within the bound of automatic returns. Redirects within the
workspace, a redirect to its sign-in path, and redirects of loads the page started itself stay as they
were."""
import time
import unittest

from accessibility import AccessibleTestCase
from harness import REPORT_JS, wait_until

OFFLINE = "zelqa-shell://localhost/index.html?"
STOP_LINE = "automatic returns stop"


def landing_page(name, script=""):
    return f"""<!doctype html><title>{name}</title>
<script>{REPORT_JS}
report({{kind: "landed", name: {name!r}, href: location.href}});
{script}
</script><p>{name}"""


def redirect(location):
    return 302, {"Location": location, "Cache-Control": "no-store"}, b""


class RefusedRedirectTest(AccessibleTestCase):

    def landed(self, srv, name):
        return [r for r in list(srv.reports) if isinstance(r, dict) and r.get("name") == name]

    def offline_uris(self, app):
        return [u for u in self.a11y.document_uris(app.pid) if u.startswith(OFFLINE)]

    def test_a_start_sent_outside_the_origin_ends_on_the_offline_page_within_the_bound(self):
        srv = self.server()
        # The same host on another port: the reachability check follows it and calls the server sound.
        other_port = self.server()
        other_port.page("/", landing_page("elsewhere"))
        elsewhere = other_port.origin + "/"
        srv.routes["/"] = redirect(elsewhere)
        app, launched = self.launch(srv)
        wid = app.window_id()

        uri = self.a11y.wait_document_uri(app.pid, lambda u: u.startswith(OFFLINE), 20,
                                          "the offline page in place of a blank window")
        self.assertIn("reason=The+workspace+sent+the+window+to+http%3A%2F%2F127.0.0.1%3A", uri)
        self.assertEqual(other_port.page_loads("/"), [])
        # Each return meets the same redirect: the first load and three returns, then it waits, paused.
        self.a11y.wait_document_uri(app.pid, lambda u: u.startswith(OFFLINE) and "paused=1" in u, 45,
                                    "the offline page, paused")
        time.sleep(max(0.0, launched + 45 - time.monotonic()))
        self.assertEqual(len(srv.page_loads("/")), 4, app.stderr())
        self.assertEqual(app.stderr().count(STOP_LINE), 1, app.stderr())
        self.assertIn(f"The workspace sent the window to {elsewhere}, outside {srv.origin}", app.page_text(wid))
        self.assertTrue(app.running(), app.stderr())

    def test_redirects_the_window_follows_or_the_page_started_stay_as_they_were(self):
        srv = self.server()
        # Within the workspace the redirect is followed; the landed page then leaves by itself through a
        # redirect to another host, which is refused and leaves it where it is.
        srv.routes["/"] = redirect("/home")
        other_port = self.server()
        srv.routes["/away"] = redirect(other_port.origin + "/away")
        srv.page("/home", landing_page("home", """
            setTimeout(function () { location.href = '/away'; }, 300);
            setTimeout(function () { report({kind: 'stayed', href: location.href}); }, 2500);
        """))
        app, _ = self.launch(srv)
        stayed = srv.wait_report(lambda r: r.get("kind") == "stayed", 30, what="the page after its own redirect")
        self.assertEqual(stayed[0]["href"], srv.origin + "/home")
        self.assertTrue(srv.page_loads("/away"))
        self.assertEqual(other_port.page_loads("/away"), [])
        self.assertEqual(self.offline_uris(app), [])
        self.assertEqual(len(self.landed(srv, "home")), 1)

    def test_a_start_sent_to_the_sign_in_path_is_no_refused_redirect(self):
        srv = self.server()
        srv.routes["/"] = redirect("/api/auth/oauth/start?state=s")
        app, _ = self.launch(srv)
        wait_until(lambda: srv.page_loads("/"), 20, what="the start page's load")
        time.sleep(6)  # past the offline page's first check, had it been shown
        self.assertEqual(self.offline_uris(app), [])
        self.assertEqual(srv.page_loads("/api/auth/oauth/start?state=s"), [])
        self.assertEqual(len(srv.page_loads("/")), 1)
        self.assertTrue(app.running(), app.stderr())


if __name__ == "__main__":
    unittest.main()
