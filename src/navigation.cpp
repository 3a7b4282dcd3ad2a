/*
 * Decides where a link may open: in the main window, in the system browser or nowhere. The decide
 * functions only compute an answer from the target and a copy of the shared origin; the two hooks
 * at the end carry it out. Both kinds of request start from is_allowed_in_app, and differ in what
 * they do with the addresses it refuses.
 */
#include "navigation.hpp"

#include "context/app_context.hpp"
#include "main_window.hpp"
#include "platform/opener.hpp"

namespace zelqa {

namespace {

constexpr std::string_view ABOUT_BLANK = "about:blank";

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool has_oauth_path(const platform::Url& url) { return url.pathname().starts_with(OAUTH_PATH_PREFIX); }

// The lock is held only for the copy.
platform::Url read_origin(const SharedOrigin& origin) { return origin.get(); }

} // namespace

// The checks run from fixed exceptions to the general rule. Blank and local shell pages pass
// whatever the workspace origin is; anything else must be http or https and share that origin.
bool is_allowed_in_app(const platform::Url& url, const platform::Url& origin) {
    if (url.href() == ABOUT_BLANK) return true;
    if (url.scheme() == "http" && url.has_host() && is_shell_host(url.hostname())) return true;
    if (url.scheme() == context::LOCAL_SHELL_SCHEME && url.has_host() &&
        equals_ignoring_ascii_case(url.hostname(), "localhost")) {
        return true;
    }
    if (url.scheme() != "http" && url.scheme() != "https") return false;
    // Plain http is accepted for loopback hosts only, so a workspace on another machine needs
    // https even when the origin matches.
    if (url.scheme() == "http" && (!url.has_host() || !is_loopback_host(url.hostname()))) return false;
    if (!same_origin(url, origin)) return false;
    // Sign-in pages are refused although they share the origin, which is what lets
    // decide_navigation send them to the browser.
    return !has_oauth_path(url);
}

bool is_external_web_url(const platform::Url& url) { return platform::is_browser_url(url); }

NavigationDecision decide_navigation(const platform::Url& target, const SharedOrigin& origin) {
    const platform::Url current = read_origin(origin);
    if (is_allowed_in_app(target, current)) return {NavigationAction::Allow, {}};
    // An https page under the OAuth prefix on the workspace origin fails the check above and is
    // opened in the browser. Other refused targets are cancelled and nothing opens.
    if (target.scheme() == "https" && same_origin(target, current) && has_oauth_path(target) &&
        is_external_web_url(target)) {
        return {NavigationAction::CancelAndOpenInBrowser, target.href()};
    }
    return {NavigationAction::Cancel, {}};
}

NavigationDecision decide_navigation(std::string_view target_uri, const SharedOrigin& origin) {
    auto target = platform::Url::parse(target_uri);
    if (!target) return {NavigationAction::Allow, {}};
    return decide_navigation(*target, origin);
}

NewWindowDecision decide_new_window(const platform::Url& requested, const SharedOrigin& origin) {
    const platform::Url current = read_origin(origin);
    if (is_allowed_in_app(requested, current)) return {NewWindowAction::DenyAndNavigateMain, requested.href()};
    // Unlike a navigation, a new window request needs neither the workspace origin nor the OAuth
    // prefix to reach the browser.
    if (is_external_web_url(requested)) return {NewWindowAction::DenyAndOpenInBrowser, requested.href()};
    return {NewWindowAction::Deny, {}};
}

NewWindowDecision decide_new_window(std::string_view requested_uri, const SharedOrigin& origin) {
    auto requested = platform::Url::parse(requested_uri.empty() ? ABOUT_BLANK : requested_uri);
    if (!requested) return {NewWindowAction::Deny, {}};
    return decide_new_window(*requested, origin);
}

bool on_navigation(platform::App&, const SharedOrigin& origin, const std::string& url) {
    const auto decision = decide_navigation(url, origin);
    if (decision.action == NavigationAction::CancelAndOpenInBrowser) platform::open_in_browser(decision.url);
    // The web view goes on only for Allow; after a hand-over to the browser the main window stays
    // on its current page.
    return decision.action == NavigationAction::Allow;
}

platform::NewWindowAnswer on_new_window(platform::App& app, const SharedOrigin& origin, const std::string& url) {
    const auto decision = decide_new_window(url, origin);
    switch (decision.action) {
    case NewWindowAction::DenyAndNavigateMain:
        if (auto window = main_window(app)) window->navigate(decision.url);
        break;
    case NewWindowAction::DenyAndOpenInBrowser:
        platform::open_in_browser(decision.url);
        break;
    case NewWindowAction::Deny:
        break;
    }
    // Every request gets Deny, since an accepted address has already been opened above in the main
    // window or the browser.
    return platform::NewWindowAnswer::Deny;
}

} // namespace zelqa
