#include "shell/page_scripts/opener_script.hpp"

#include "base/text/template_text.hpp"
#include "shell/page_scripts/new_window_link.hpp"

namespace zelqa::shell {

namespace {

// Runs in the bubbling phase on the window, after the bridge script's capture listener on the
// document, so a click that listener already cancelled is left alone.
constexpr std::string_view OPENER_SCRIPT = R"JS((function () {
  'use strict';
  var OPEN_URL_COMMAND = '@OPEN_URL_COMMAND@';
  var OPENED_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];
  var URLConstructor = window.URL;

  @NEW_WINDOW_LINK_FUNCTION@

  window.addEventListener('click', function (event) {
    var url = newWindowLinkUrl(event);
    if (!url || OPENED_PROTOCOLS.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var bridge = window.__ZELQA_IPC__;
    if (!bridge) return;
    bridge.invoke(OPEN_URL_COMMAND, { url: url.href }).then(undefined, function () {});
  });
})();
)JS";

} // namespace

std::string opener_page_script() {
    return base::fill_template(OPENER_SCRIPT, {{"@OPEN_URL_COMMAND@", OPENER_OPEN_URL_COMMAND},
                                               {NEW_WINDOW_LINK_MARKER, NEW_WINDOW_LINK_FUNCTION}});
}

} // namespace zelqa::shell
