/*
 * Builds the JavaScript that the main window runs ahead of a page's own scripts, by filling the
 * markers of one template. In the page, a replaced window.open and a capturing click listener turn
 * an address outside the workspace, or one under the sign-in path, into a new-window request,
 * which on_new_window then answers. A bubbling listener does the same for workspace links that ask
 * for a new window. The script stops at once in a sub-frame or where the bridge object already
 * exists. On the local shell's pages the listeners do nothing and window.open passes its arguments
 * on unchanged.
 */
#include "app/window/bridge_script.hpp"

#include <nlohmann/json.hpp>

#include "app/window/environment.hpp"
#include "app/window/navigation.hpp"
#include "app/workspace/origin.hpp"
#include "base/text/template_text.hpp"
#include "config/app_context.hpp"
#include "config/app_version.hpp"
#include "shell/page_scripts/new_window_link.hpp"

namespace zelqa::app {

namespace {

// Markers: the origin is written as a JSON string literal, the link finder as a whole function, the
// others inside single quotes.
constexpr std::string_view BRIDGE_TEMPLATE = R"JS((function () {
  if (window.top !== window) return;
  if (window.__ZELQA_NATIVE__) return;

  // Captured before any page script runs; the functions below use only these.
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var URLConstructor = window.URL;
  var originalOpen = window.open;
  var apply = Reflect.apply;

  var allowedOrigin = @ALLOWED_ORIGIN@;
  var OAUTH_PATH_PREFIX = '@OAUTH_PATH_PREFIX@';
  var LOCAL_SHELL_PROTOCOL = '@LOCAL_SHELL_SCHEME@:';
  var LOCAL_SHELL_HOST = '@LOCAL_SHELL_HOST@';

  defineProperty(window, '__ZELQA_NATIVE__', {
    value: freeze({
      platform: '@PLATFORM@',
      version: '@VERSION@',
      shell: '@SHELL@',
      toggleShortcut: '@TOGGLE_SHORTCUT@'
    }),
    writable: false,
    configurable: false
  });

  function isLocalShell() {
    return window.location.protocol === LOCAL_SHELL_PROTOCOL || window.location.hostname === LOCAL_SHELL_HOST;
  }

  function shouldRouteToSystemBrowser(rawUrl) {
    var parsed;
    try {
      parsed = new URLConstructor(rawUrl, window.location.href);
    } catch (error) {
      return false;
    }
    if (parsed.protocol !== 'https:' && parsed.protocol !== 'http:') return false;
    if (parsed.pathname && parsed.pathname.indexOf(OAUTH_PATH_PREFIX) === 0) return true;
    return parsed.origin.toLowerCase() !== allowedOrigin.toLowerCase();
  }

  // A request for a new window, which the native new-window policy answers: the system browser for
  // what leaves the workspace, the main window for what belongs in it.
  function requestNewWindow(absoluteUrl) {
    if (!originalOpen) return null;
    return apply(originalOpen, window, [absoluteUrl, '_blank', 'noopener,noreferrer']);
  }

  window.open = function (url, target, features) {
    if (typeof url === 'string' && url !== '' && !isLocalShell() && shouldRouteToSystemBrowser(url)) {
      var absoluteUrl;
      try {
        absoluteUrl = new URLConstructor(url, window.location.href).href;
      } catch (error) {
        return null;
      }
      return requestNewWindow(absoluteUrl);
    }
    if (!originalOpen) return null;
    return apply(originalOpen, window, [url, target, features]);
  };

  document.addEventListener('click', function (event) {
    if (isLocalShell()) return;
    var start = event.target;
    if (!start || typeof start.closest !== 'function') return;
    var anchor = start.closest('a[href]');
    if (!anchor) return;
    var href = anchor.getAttribute('href');
    if (!href) return;
    var isNewWindowLink = (anchor.getAttribute('target') || '').toLowerCase() === '_blank';
    if (!isNewWindowLink && !shouldRouteToSystemBrowser(href)) return;
    try {
      var absoluteUrl = new URLConstructor(href, window.location.href).href;
      if (shouldRouteToSystemBrowser(absoluteUrl)) {
        event.preventDefault();
        requestNewWindow(absoluteUrl);
      }
    } catch (error) {
      // A link that cannot be resolved is left to the browser.
    }
  }, true);

  @NEW_WINDOW_LINK_FUNCTION@

  // A workspace link that asks for a new window (target "_blank", its own or the base element's, or
  // Ctrl or Shift held) becomes a new-window request too, so that it opens in the main window; the link
  // opener's script would cancel it and open nothing. Bubbling on the document: after the page's own
  // handlers, whose cancellation stands, and before the link opener's listener on the window. A
  // download link is left out: as a new-window request it would replace the page.
  document.addEventListener('click', function (event) {
    if (isLocalShell()) return;
    var url = newWindowLinkUrl(event);
    if (!url) return;
    // Other schemes stay with the link opener's script, which refuses them.
    if (url.protocol !== 'https:' && url.protocol !== 'http:') return;
    event.preventDefault();
    requestNewWindow(url.href);
  });
})();
)JS";

} // namespace

// The three single-quoted values are not escaped, so a quote in one would end its literal early
// and could keep the whole script from parsing. In the rendered script, a workspace link to
// "/api/auth/oauth/x" is routed out although its origin matches, because the prefix is found at
// index 0; "/docs" matches the origin and stays; a mailto link is neither http nor https and is
// left alone.
std::string render_bridge_script(std::string_view allowed_origin, std::string_view platform,
                                 std::string_view version, std::string_view toggle_shortcut) {
    // The dump brings its own double quotes, which is why the template has this marker bare. The
    // arguments ask for compact output with non-ASCII characters kept as they are; the replace
    // handler puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
    const std::string origin_literal =
        nlohmann::json(allowed_origin)
            .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The sign-in prefix and the local shell scheme are the constants the native policies in
    // navigation.cpp compare with, so page and shell agree on them. The scheme is stored without
    // its colon; the template adds it because location.protocol includes one. The template spells
    // out the link finder's marker itself, so it must change together with NEW_WINDOW_LINK_MARKER,
    // and the inserted text has to define newWindowLinkUrl, which the last listener calls.
    return base::fill_template(BRIDGE_TEMPLATE,
                               {
                                   {"@ALLOWED_ORIGIN@", origin_literal},
                                   {"@PLATFORM@", platform},
                                   {"@VERSION@", version},
                                   {"@SHELL@", BRIDGE_SHELL_NAME},
                                   {"@TOGGLE_SHORTCUT@", toggle_shortcut},
                                   {"@OAUTH_PATH_PREFIX@", OAUTH_PATH_PREFIX},
                                   {"@LOCAL_SHELL_SCHEME@", config::LOCAL_SHELL_SCHEME},
                                   {"@LOCAL_SHELL_HOST@", LOCAL_SHELL_HOST},
                                   {shell::NEW_WINDOW_LINK_MARKER, shell::NEW_WINDOW_LINK_FUNCTION},
                               });
}

// The origin is fixed in the rendered text, whereas the native policies read the shared one on
// each decision. A script kept across a change of origin would still treat links to the former
// workspace as internal.
std::string main_window_bridge_script(const base::Url& origin) {
    // The page shows words in place of a key combination where global hot keys cannot work. The
    // same words are used on a session that merely lacks a DISPLAY.
    return render_bridge_script(
        origin_text(origin), BRIDGE_PLATFORM, config::APP_VERSION,
        is_wayland_or_headless() ? "Unavailable on Wayland" : TOGGLE_SHORTCUT_TEXT);
}

} // namespace zelqa::app
