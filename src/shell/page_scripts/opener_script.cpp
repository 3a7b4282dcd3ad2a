#include "shell/page_scripts/opener_script.hpp"

#include "base/text/template_text.hpp"

namespace zelqa::shell {

namespace {

// Runs in the bubbling phase on the window, after the bridge script's capture listener on the
// document, so a click that listener already cancelled is left alone.
constexpr std::string_view OPENER_SCRIPT = R"JS((function () {
  'use strict';
  var OPEN_URL_COMMAND = '@OPEN_URL_COMMAND@';
  var OPENED_PROTOCOLS = ['http:', 'https:', 'mailto:', 'tel:'];
  var URLConstructor = window.URL;

  function findLink(event) {
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && (node.localName === 'a' || node.localName === 'area') &&
          typeof node.hasAttribute === 'function' && node.hasAttribute('href')) {
        return node;
      }
    }
    return null;
  }

  function linkTarget(link) {
    if (link.target) return link.target;
    var base = document.querySelector('base[target]');
    return base ? base.target : '';
  }

  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var link = findLink(event);
    // A download link is left to the engine, which saves it whatever its target.
    if (!link || link.hasAttribute('download')) return;
    if (linkTarget(link).toLowerCase() !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try {
      url = new URLConstructor(link.href);
    } catch (error) {
      return;
    }
    if (OPENED_PROTOCOLS.indexOf(url.protocol) < 0) return;
    event.preventDefault();
    var bridge = window.__ZELQA_IPC__;
    if (!bridge) return;
    bridge.invoke(OPEN_URL_COMMAND, { url: url.href }).then(undefined, function () {});
  });
})();
)JS";

} // namespace

std::string opener_page_script() {
    return base::fill_template(OPENER_SCRIPT, {{"@OPEN_URL_COMMAND@", OPENER_OPEN_URL_COMMAND}});
}

} // namespace zelqa::shell
