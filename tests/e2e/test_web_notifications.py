"""Web notifications of workspace pages go through the notification component's page commands, which no
page is granted: the permission stays "default", a request is refused, and nothing reaches the desktop."""
import unittest

from harness import REPORT_JS, E2ETestCase
from notification_recorder import NotificationRecorder

PAGE = """<!doctype html><title>Workspace</title><script>%s
(async () => {
  const early = Notification.permission;
  let requested;
  try {
    requested = {resolved: await Notification.requestPermission()};
  } catch (e) {
    requested = {rejected: String((e && e.message) || e)};
  }
  let constructed = 'ok';
  try {
    new Notification('From the page', {body: 'never shown'});
  } catch (e) {
    constructed = String(e);
  }
  await new Promise((resolve) => setTimeout(resolve, 1000));
  report({early, requested, constructed, late: Notification.permission});
})();
</script>""" % REPORT_JS


class WebNotificationsTest(E2ETestCase):
    def test_page_notifications_are_refused_and_never_shown(self):
        recorder = NotificationRecorder(env=self.session.env())
        self.addCleanup(recorder.stop)
        srv = self.server()
        srv.page("/", PAGE)
        self.session.write_workspace(srv.origin)
        app = self.session.launch()

        reports = srv.wait_report(lambda r: isinstance(r, dict) and "late" in r, 40, "the page's report")
        self.assertEqual(reports[0], {
            "early": "default",
            "requested": {"rejected": "Command plugin:notification|request_permission not allowed by ACL"},
            "constructed": "ok",
            "late": "default",
        })
        self.assertEqual(recorder.settle(2.0), [], app.stderr())


if __name__ == "__main__":
    unittest.main()
