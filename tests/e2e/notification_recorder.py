"""A desktop notification service for tests: owns org.freedesktop.Notifications on the session bus of its
environment and records every Notify call.

Run as a script it prints {"ready": true} once it owns the name, then one JSON object per Notify call.
NotificationRecorder starts it as a child process and reads those lines with bounded waits.
"""

import json
import os
import queue
import subprocess
import sys
import threading
import time

BUS_NAME = "org.freedesktop.Notifications"
OBJECT_PATH = "/org/freedesktop/Notifications"

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def serve():
    from gi.repository import Gio, GLib

    counter = [0]

    def emit(record):
        sys.stdout.write(json.dumps(record) + "\n")
        sys.stdout.flush()

    def on_call(_conn, _sender, _path, _iface, method, params, invocation):
        if method == "Notify":
            app_name, replaces_id, app_icon, summary, body, actions, hints, expire = params.unpack()
            counter[0] += 1
            emit({"app_name": app_name, "replaces_id": replaces_id, "app_icon": app_icon, "summary": summary,
                  "body": body, "actions": list(actions), "hints": sorted(hints.keys()),
                  "expire_timeout": expire})
            invocation.return_value(GLib.Variant("(u)", (counter[0],)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "zelqa-tests", "1", "1.2")))
        else:
            invocation.return_value(None)

    loop = GLib.MainLoop()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    info = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION).interfaces[0]
    bus.register_object(OBJECT_PATH, info, on_call, None, None)
    Gio.bus_own_name_on_connection(bus, BUS_NAME, Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   lambda *_: emit({"ready": True}), lambda *_: loop.quit())
    loop.run()


class NotificationRecorder:
    """The recorder as a child process on the bus of `env`; stop() ends it by its pid."""

    def __init__(self, env=None, start_timeout=10.0):
        self._lines = queue.Queue()
        self.received = []
        self._proc = subprocess.Popen([sys.executable, os.path.abspath(__file__)], env=env,
                                      stdout=subprocess.PIPE, text=True)
        threading.Thread(target=self._read, daemon=True).start()
        try:
            first = self._lines.get(timeout=start_timeout)
        except queue.Empty:
            first = None
        if first != {"ready": True}:
            self.stop()
            raise RuntimeError("notification recorder did not take its bus name")

    def _read(self):
        for line in self._proc.stdout:
            self._lines.put(json.loads(line))

    def wait_for(self, count, timeout):
        """Waits up to `timeout` seconds until `count` notifications in all have arrived; returns them all."""
        deadline = time.monotonic() + timeout
        while len(self.received) < count:
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                break
            try:
                self.received.append(self._lines.get(timeout=remaining))
            except queue.Empty:
                break
        return list(self.received)

    def settle(self, quiet):
        """Collects whatever else arrives until `quiet` seconds pass without a notification."""
        while True:
            try:
                self.received.append(self._lines.get(timeout=quiet))
            except queue.Empty:
                return list(self.received)

    def stop(self):
        if self._proc.poll() is None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait(timeout=5)
        self._proc.stdout.close()


if __name__ == "__main__":
    serve()
