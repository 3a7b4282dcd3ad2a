#pragma once
// The page side of the context menu on links: the engine's hit test names the link's address but
// not whether the link asks to be saved (its `download` attribute).
#include <string_view>

namespace zelqa::shell {

// A script world of our own, which the page can neither see nor change.
inline constexpr std::string_view MENU_LINK_WORLD = "zelqa-menu-link";
// The name MENU_LINK_SCRIPT posts to.
inline constexpr std::string_view MENU_LINK_HANDLER = "zelqaMenuLink";

// For every frame: as a context menu opens, posts {url, download} of the link under the pointer,
// or null, to MENU_LINK_HANDLER. It listens first, before any page script can stop the event.
inline constexpr std::string_view MENU_LINK_SCRIPT = R"JS((function () {
  'use strict';
  var handler = window.webkit.messageHandlers.zelqaMenuLink;
  window.addEventListener('contextmenu', function (event) {
    var path = event.composedPath();
    var link = null;
    for (var i = 0; i < path.length && !link; i++) {
      var node = path[i];
      if ((node.localName === 'a' || node.localName === 'area') && node.hasAttribute('href')) link = node;
    }
    handler.postMessage(link ? {url: link.href, download: link.hasAttribute('download')} : null);
  }, true);
})();
)JS";

} // namespace zelqa::shell
