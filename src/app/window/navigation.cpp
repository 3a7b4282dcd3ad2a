/*
 * Sorts addresses into those the main window may show, those for the system browser and those that
 * go nowhere. Both decision functions take one copy of the shared origin and ask is_allowed_in_app
 * first; only what it turns down is considered for the browser. The text overloads parse and then
 * pass on to these. Nothing is opened or navigated here.
 */
#include "app/window/navigation.hpp"

#include "base/text/ascii_case.hpp"
#include "config/app_context.hpp"
#include "shell/opener.hpp"

namespace zelqa::app {

namespace {

constexpr std::string_view ABOUT_BLANK = "about:blank";

bool has_oauth_path(const base::Url& url) { return url.pathname().starts_with(OAUTH_PATH_PREFIX); }

// The lock is held only for the copy.
base::Url read_origin(const SharedOrigin& origin) { return origin.get(); }

} // namespace

bool is_allowed_in_app(const base::Url& url, const base::Url& origin) {
    // The whole address is compared, so "about:blank#x" does not pass here, nor is it held by
    // decide_new_window.
    if (url.href() == ABOUT_BLANK) return true;
    if (url.scheme() == "http" && url.has_host() && is_shell_host(url.hostname())) return true;
    if (url.scheme() == config::LOCAL_SHELL_SCHEME && url.has_host() &&
        base::ascii_equal_ci(url.hostname(), "localhost")) {
        return true;
    }
    if (url.scheme() != "http" && url.scheme() != "https") return false;
    // Plain http stays on this machine: an http workspace on any other host is refused even though
    // its origin would match.
    if (url.scheme() == "http" && (!url.has_host() || !is_loopback_host(url.hostname())))
        return false;
    if (!same_origin(url, origin)) return false;
    // Needs the prefix's final slash: "/api/auth/oauth/x" is kept out, while "/api/auth/oauth"
    // still counts as an ordinary workspace page.
    return !has_oauth_path(url);
}

bool is_external_web_url(const base::Url& url) { return shell::is_browser_url(url); }

bool is_sign_in_address(const base::Url& url, const base::Url& origin) {
    return same_origin(url, origin) && has_oauth_path(url);
}

NavigationDecision decide_navigation(const base::Url& target, const SharedOrigin& origin) {
    // One copy serves both checks below, so a change of origin in between cannot split the
    // decision.
    const base::Url current = read_origin(origin);
    if (is_allowed_in_app(target, current)) return {NavigationAction::Allow, {}};
    // Over http a sign-in address is cancelled without a hand-over.
    if (target.scheme() == "https" && is_sign_in_address(target, current) &&
        is_external_web_url(target)) {
        return {NavigationAction::CancelAndOpenInBrowser, target.href()};
    }
    return {NavigationAction::Cancel, {}};
}

NavigationDecision decide_navigation(std::string_view target_uri, const SharedOrigin& origin) {
    auto target = base::Url::parse(target_uri);
    if (!target) return {NavigationAction::Allow, {}};
    return decide_navigation(*target, origin);
}

NewWindowDecision decide_new_window(const base::Url& requested, const SharedOrigin& origin) {
    // Sent to the main window, an empty page would replace the workspace.
    if (requested.href() == ABOUT_BLANK) return {NewWindowAction::Hold, {}};
    const base::Url current = read_origin(origin);
    if (is_allowed_in_app(requested, current))
        return {NewWindowAction::DenyAndNavigateMain, requested.href()};
    if (is_external_web_url(requested))
        return {NewWindowAction::DenyAndOpenInBrowser, requested.href()};
    return {NewWindowAction::Deny, {}};
}

NewWindowDecision decide_new_window(std::string_view requested_uri, const SharedOrigin& origin) {
    auto requested = base::Url::parse(requested_uri.empty() ? ABOUT_BLANK : requested_uri);
    if (!requested) return {NewWindowAction::Deny, {}};
    return decide_new_window(*requested, origin);
}

} // namespace zelqa::app
