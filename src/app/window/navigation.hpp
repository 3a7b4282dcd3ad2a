#pragma once
// What the main web view may show, and where everything else goes: the navigation and new-window
// policies, as pure decisions that the window shell carries out.
#include <string>
#include <string_view>

#include "app/workspace/origin.hpp"
#include "base/url/url.hpp"
#include "shell/window.hpp"

namespace zelqa::app {

// Path prefix of sign-in flows, which never run inside the app; compared byte for byte.
inline constexpr std::string_view OAUTH_PATH_PREFIX = "/api/auth/oauth/";

// Whether `url` may be shown inside the main window while `origin` is the workspace origin.
[[nodiscard]] bool is_allowed_in_app(const base::Url& url, const base::Url& origin);

// Whether `url` may be handed to the system browser: http or https, a non-empty host, no user name,
// no password.
[[nodiscard]] bool is_external_web_url(const base::Url& url);

// Whether `url` is a sign-in address of the workspace at `origin`: its origin, a path under
// OAUTH_PATH_PREFIX.
[[nodiscard]] bool is_sign_in_address(const base::Url& url, const base::Url& origin);

enum class NavigationAction {
    Allow,
    Cancel,
    // A sign-in address of an https workspace: a hand-over to the system browser, which the pop-up
    // gate weighs as it weighs a pop-up.
    CancelAndOpenInBrowser,
};

struct NavigationDecision {
    NavigationAction action;
    std::string url; // the address to hand to the system browser, when the action says so
};

enum class NewWindowAction {
    Deny,                 // nothing happens
    DenyAndNavigateMain,  // the main window (when it exists) is navigated to `url`
    DenyAndOpenInBrowser, // `url` goes to the system browser
    Hold, // no address yet: the page gets a view that is never shown, the main window stays
};

struct NewWindowDecision {
    NewWindowAction action;
    std::string url;
};

// For every navigation of the main web view, top frame and sub-frames alike. Reads the live origin.
[[nodiscard]] NavigationDecision decide_navigation(const base::Url& target,
                                                   const SharedOrigin& origin);
// The same for an address as the web engine gives it: text that does not parse is let through.
[[nodiscard]] NavigationDecision decide_navigation(std::string_view target_uri,
                                                   const SharedOrigin& origin);

// For every request of a page for a new window; no window is ever shown.
[[nodiscard]] NewWindowDecision decide_new_window(const base::Url& requested,
                                                  const SharedOrigin& origin);
// The same for the requested address as text: empty text means "about:blank" (held), text that does
// not parse is denied without anything else happening.
[[nodiscard]] NewWindowDecision decide_new_window(std::string_view requested_uri,
                                                  const SharedOrigin& origin);

} // namespace zelqa::app
