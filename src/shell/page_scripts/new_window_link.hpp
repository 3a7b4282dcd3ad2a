#pragma once
// The one page-side finder of links that ask for a new window, spliced into the scripts that act on
// them.
#include <string_view>

namespace zelqa::shell {

// Replaced by NEW_WINDOW_LINK_FUNCTION in a script template.
inline constexpr std::string_view NEW_WINDOW_LINK_MARKER = "@NEW_WINDOW_LINK_FUNCTION@";

// Defines `newWindowLinkUrl(event)`: the URL object of the link that a primary click (no Meta, no
// Alt, not already cancelled) asks to open in a new window, target "_blank" (its own or the
// document base's) or Ctrl or Shift held; null for any other click, for a download link and for an
// address that does not parse. The script around it captures `URLConstructor` (window.URL) first.
inline constexpr std::string_view NEW_WINDOW_LINK_FUNCTION = R"JS(function newWindowLinkUrl(event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return null;
    var path = typeof event.composedPath === 'function' ? event.composedPath() : [event.target];
    var link = null;
    for (var i = 0; i < path.length && !link; i++) {
      var node = path[i];
      if (node && (node.localName === 'a' || node.localName === 'area') &&
          typeof node.hasAttribute === 'function' && node.hasAttribute('href')) {
        link = node;
      }
    }
    // A download link is the engine's to save, whatever its target.
    if (!link || link.hasAttribute('download')) return null;
    var base = link.target ? null : document.querySelector('base[target]');
    var target = link.target || (base ? base.target : '');
    if (target.toLowerCase() !== '_blank' && !event.ctrlKey && !event.shiftKey) return null;
    try {
      return new URLConstructor(link.href);
    } catch (error) {
      return null;
    }
  })JS";

} // namespace zelqa::shell
