/*
 * Builds the JavaScript that puts a replacement `Notification` class on a page's window, with the
 * command names filled in from the header's constants. In the page, the class and a query sent at
 * startup share one `permission` variable: the query and `requestPermission` write it, and the
 * static getter reads it without asking again. Constructing a notification sends it at once
 * without consulting that variable, and the outcome arrives later as an event.
 */
#include "shell/page_scripts/notification_script.hpp"

#include "base/text/template_text.hpp"

namespace zelqa::shell {

namespace {

// Without the bridge or `EventTarget` the script returns early and leaves the page's own
// `Notification` in place. `invoke` is called detached from the bridge, so it must not rely on
// `this`. `asPermission` maps true to "granted", false to "denied" and an unknown answer such as
// "prompt" to "default". `fire` runs the `on...` handler before the listeners and catches its
// exception, so they still get the event. "show" and "error" come from promise callbacks, so
// handlers set right after construction are in time.
constexpr std::string_view NOTIFICATION_SCRIPT = R"JS((function () {
  'use strict';
  var bridge = window.__ZELQA_IPC__;
  if (!bridge || typeof window.EventTarget !== 'function') return;
  var invoke = bridge.invoke;
  var IS_PERMISSION_GRANTED = '@IS_PERMISSION_GRANTED@';
  var REQUEST_PERMISSION = '@REQUEST_PERMISSION@';
  var NOTIFY = '@NOTIFY@';
  var PERMISSIONS = ['default', 'denied', 'granted'];
  var permission = 'default';

  function asPermission(answer) {
    if (answer === true) return 'granted';
    if (answer === false) return 'denied';
    return PERMISSIONS.indexOf(answer) >= 0 ? answer : 'default';
  }

  function text(value) {
    return value === undefined || value === null ? '' : String(value);
  }

  function fire(target, type) {
    var event = new Event(type);
    var handler = target['on' + type];
    if (typeof handler === 'function') {
      try { handler.call(target, event); } catch (error) { /* a page handler's fault stays the page's */ }
    }
    target.dispatchEvent(event);
  }

  class Notification extends window.EventTarget {
    constructor(title, options) {
      super();
      if (arguments.length === 0) {
        throw new TypeError("Failed to construct 'Notification': 1 argument required, but only 0 present.");
      }
      var settings = options || {};
      this.title = String(title);
      this.body = text(settings.body);
      this.icon = text(settings.icon);
      this.tag = text(settings.tag);
      this.data = settings.data === undefined ? null : settings.data;
      this.silent = settings.silent === undefined ? null : Boolean(settings.silent);
      this.onclick = null;
      this.onshow = null;
      this.onerror = null;
      this.onclose = null;
      var self = this;
      invoke(NOTIFY, {
        options: { title: self.title, body: self.body, icon: self.icon, tag: self.tag, silent: self.silent }
      }).then(function () { fire(self, 'show'); }, function () { fire(self, 'error'); });
    }

    close() {}

    static get permission() {
      return permission;
    }

    static get maxActions() {
      return 0;
    }

    static requestPermission(callback) {
      return invoke(REQUEST_PERMISSION, {}).then(function (answer) {
        permission = asPermission(answer);
        if (typeof callback === 'function') callback(permission);
        return permission;
      });
    }
  }

  Object.defineProperty(window, 'Notification', {
    value: Notification,
    writable: true,
    configurable: true,
    enumerable: false
  });

  invoke(IS_PERMISSION_GRANTED, {}).then(function (granted) {
    permission = asPermission(granted);
  }, function () {});
})();
)JS";

} // namespace

// Each key must match its marker in the script exactly, at signs included.
std::string notification_page_script() {
    return base::fill_template(
        NOTIFICATION_SCRIPT,
        {
            {"@IS_PERMISSION_GRANTED@", NOTIFICATION_IS_PERMISSION_GRANTED_COMMAND},
            {"@REQUEST_PERMISSION@", NOTIFICATION_REQUEST_PERMISSION_COMMAND},
            {"@NOTIFY@", NOTIFICATION_NOTIFY_COMMAND},
        });
}

} // namespace zelqa::shell
