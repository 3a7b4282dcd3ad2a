#include "app/window/navigation.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelqa::app {
namespace {

base::Url url(std::string_view text) {
    auto parsed = base::Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(*base::Url::parse("about:blank"));
}

struct AllowedCase {
    std::string origin;
    std::string target;
    bool allowed;
};

TEST(Navigation, IsAllowedInApp) {
    const std::string w = "https://app.zelqa.ai";
    const std::string local = "http://localhost:3000";
    const std::vector<AllowedCase> cases = {
        // Any path of the workspace, with query or fragment, host case and explicit default port
        // ignored.
        {w, "https://app.zelqa.ai/", true},
        {w, "https://app.zelqa.ai/chat/42?tab=files#top", true},
        {w, "https://APP.ZELQA.AI/chat", true},
        {w, "https://app.zelqa.ai:443/chat", true},
        // Another port, plain http, a sub-domain, another host.
        {w, "https://app.zelqa.ai:8443/", false},
        {w, "http://app.zelqa.ai/", false},
        {w, "https://sub.app.zelqa.ai/", false},
        {w, "https://zelqa.ai/", false},
        {w, "https://other.example/", false},
        {w, "http://localhost:3000/", false},
        // Sign-in paths: the exact prefix only, case included.
        {w, "https://app.zelqa.ai/api/auth/oauth/google", false},
        {w, "https://app.zelqa.ai/api/auth/oauth/", false},
        {w, "https://app.zelqa.ai/API/AUTH/OAUTH/google", true},
        {w, "https://app.zelqa.ai/api/auth/oauth", true},
        {w, "https://app.zelqa.ai/api/auth/oauthx/y", true},
        {w, "https://app.zelqa.ai/x/api/auth/oauth/", true},
        // The empty page, exactly.
        {w, "about:blank", true},
        {w, "ABOUT:blank", true},
        {w, "about:blank#x", false},
        {w, "about:blank?x", false},
        {w, "about:srcdoc", false},
        // The local shell origin, under its scheme and its http alias.
        {w, "zelqa-shell://localhost/index.html?reason=unreachable", true},
        {w, "zelqa-shell://LOCALHOST/", true},
        {w, "zelqa-shell://localhost:8080/x", true},
        {w, "zelqa-shell://elsewhere/", false},
        {w, "http://zelqa.localhost/index.html", true},
        {w, "http://ZELQA.localhost:8080/api/auth/oauth/x", true},
        {w, "https://zelqa.localhost/", false},
        // Other schemes never run inside.
        {w, "mailto:someone@example.com", false},
        {w, "tel:+123", false},
        {w, "data:text/html,<p>hi</p>", false},
        {w, "blob:https://app.zelqa.ai/6a1f", false},
        {w, "file:///etc/passwd", false},
        {w, "javascript:alert(1)", false},
        {w, "ftp://app.zelqa.ai/", false},
        {w, "wss://app.zelqa.ai/", false},
        // An http workspace on a loopback host.
        {local, "http://localhost:3000/chat", true},
        {local, "http://LOCALHOST:3000/", true},
        {local, "http://localhost:3001/", false},
        {local, "http://127.0.0.1:3000/", false},
        {local, "https://localhost:3000/", false},
        {local, "http://localhost:3000/api/auth/oauth/github", false},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/x", true},
        {"http://[::1]:8080", "http://[::1]:8080/x", true},
        // Plain http to a host that is not a loopback host never runs inside.
        {"http://intranet.example", "http://intranet.example/", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_allowed_in_app(url(c.target), url(c.origin)), c.allowed)
            << c.target << " on " << c.origin;
    }
}

TEST(Navigation, IsExternalWebUrl) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://other.example/x?y#z", true},
        {"http://other.example/", true},
        {"http://127.0.0.1:9/", true},
        {"https://user@other.example/", false},
        {"https://user:secret@other.example/", false},
        {"https://:secret@other.example/", false},
        {"mailto:someone@example.com", false},
        {"file:///tmp/x", false},
        {"zelqa-shell://localhost/", false},
        {"about:blank", false},
        {"ftp://other.example/", false},
    };
    for (const auto& [text, external] : cases)
        EXPECT_EQ(is_external_web_url(url(text)), external) << text;
}

TEST(Navigation, DecideNavigation) {
    struct Case {
        std::string origin;
        std::string target;
        NavigationAction action;
        std::string opened;
    };
    const std::vector<Case> cases = {
        {"https://app.zelqa.ai", "https://app.zelqa.ai/chat", NavigationAction::Allow, ""},
        {"https://app.zelqa.ai", "zelqa-shell://localhost/index.html", NavigationAction::Allow, ""},
        {"https://app.zelqa.ai", "https://app.zelqa.ai/api/auth/oauth/google?state=1",
         NavigationAction::CancelAndOpenInBrowser,
         "https://app.zelqa.ai/api/auth/oauth/google?state=1"},
        {"https://app.zelqa.ai", "https://APP.zelqa.ai:443/api/auth/oauth/x",
         NavigationAction::CancelAndOpenInBrowser, "https://app.zelqa.ai/api/auth/oauth/x"},
        {"https://app.zelqa.ai", "https://user@app.zelqa.ai/api/auth/oauth/x",
         NavigationAction::Cancel, ""},
        {"https://app.zelqa.ai", "https://user:pw@app.zelqa.ai/api/auth/oauth/x",
         NavigationAction::Cancel, ""},
        {"https://app.zelqa.ai", "https://other.example/api/auth/oauth/x", NavigationAction::Cancel,
         ""},
        {"https://app.zelqa.ai", "https://other.example/", NavigationAction::Cancel, ""},
        {"https://app.zelqa.ai", "mailto:someone@example.com", NavigationAction::Cancel, ""},
        {"https://app.zelqa.ai", "file:///etc/passwd", NavigationAction::Cancel, ""},
        {"https://app.zelqa.ai", "data:text/html,x", NavigationAction::Cancel, ""},
        {"https://app.zelqa.ai", "javascript:alert(1)", NavigationAction::Cancel, ""},
        // The sign-in path of an http workspace is only cancelled here.
        {"http://localhost:3000", "http://localhost:3000/api/auth/oauth/x",
         NavigationAction::Cancel, ""},
        // Text that does not parse is let through.
        {"https://app.zelqa.ai", "http://[broken", NavigationAction::Allow, ""},
        {"https://app.zelqa.ai", "", NavigationAction::Allow, ""},
    };
    for (const auto& c : cases) {
        const SharedOrigin origin = make_shared_origin(url(c.origin));
        const auto decision = decide_navigation(std::string_view(c.target), origin);
        EXPECT_EQ(decision.action, c.action) << c.target << " on " << c.origin;
        EXPECT_EQ(decision.url, c.opened) << c.target << " on " << c.origin;
    }
}

TEST(Navigation, DecideNewWindow) {
    struct Case {
        std::string origin;
        std::string requested;
        NewWindowAction action;
        std::string url;
    };
    const std::vector<Case> cases = {
        {"https://app.zelqa.ai", "https://app.zelqa.ai/doc/1", NewWindowAction::DenyAndNavigateMain,
         "https://app.zelqa.ai/doc/1"},
        // Without an address the main window stays; the page gets a view that is never shown.
        {"https://app.zelqa.ai", "", NewWindowAction::Hold, ""},
        {"https://app.zelqa.ai", "about:blank", NewWindowAction::Hold, ""},
        {"https://app.zelqa.ai", "about:blank#x", NewWindowAction::Deny, ""},
        {"https://app.zelqa.ai", "zelqa-shell://localhost/index.html",
         NewWindowAction::DenyAndNavigateMain, "zelqa-shell://localhost/index.html"},
        {"https://app.zelqa.ai", "https://other.example/page",
         NewWindowAction::DenyAndOpenInBrowser, "https://other.example/page"},
        {"https://app.zelqa.ai", "http://other.example/", NewWindowAction::DenyAndOpenInBrowser,
         "http://other.example/"},
        {"https://app.zelqa.ai", "https://app.zelqa.ai/api/auth/oauth/google",
         NewWindowAction::DenyAndOpenInBrowser, "https://app.zelqa.ai/api/auth/oauth/google"},
        {"http://localhost:3000", "http://localhost:3000/api/auth/oauth/x",
         NewWindowAction::DenyAndOpenInBrowser, "http://localhost:3000/api/auth/oauth/x"},
        {"https://app.zelqa.ai", "https://user:pw@other.example/", NewWindowAction::Deny, ""},
        {"https://app.zelqa.ai", "mailto:someone@example.com", NewWindowAction::Deny, ""},
        {"https://app.zelqa.ai", "tel:+123", NewWindowAction::Deny, ""},
        {"https://app.zelqa.ai", "data:text/html,x", NewWindowAction::Deny, ""},
        {"https://app.zelqa.ai", "blob:https://app.zelqa.ai/1", NewWindowAction::Deny, ""},
        {"https://app.zelqa.ai", "file:///etc/passwd", NewWindowAction::Deny, ""},
        {"https://app.zelqa.ai", "http://[broken", NewWindowAction::Deny, ""},
    };
    for (const auto& c : cases) {
        const SharedOrigin origin = make_shared_origin(url(c.origin));
        const auto decision = decide_new_window(std::string_view(c.requested), origin);
        EXPECT_EQ(decision.action, c.action) << c.requested << " on " << c.origin;
        EXPECT_EQ(decision.url, c.url) << c.requested << " on " << c.origin;
    }
}

TEST(Navigation, DecisionsReadTheLiveOrigin) {
    SharedOrigin origin = make_shared_origin(url("https://app.zelqa.ai"));
    const SharedOrigin policy_handle = origin;
    EXPECT_EQ(decide_navigation(std::string_view("https://self.example/x"), policy_handle).action,
              NavigationAction::Cancel);
    origin.set(url("https://self.example"));
    EXPECT_EQ(decide_navigation(std::string_view("https://self.example/x"), policy_handle).action,
              NavigationAction::Allow);
    EXPECT_EQ(decide_navigation(std::string_view("https://app.zelqa.ai/x"), policy_handle).action,
              NavigationAction::Cancel);
    EXPECT_EQ(decide_new_window(std::string_view("https://self.example/x"), policy_handle).action,
              NewWindowAction::DenyAndNavigateMain);
    EXPECT_EQ(decide_new_window(std::string_view("https://app.zelqa.ai/x"), policy_handle).action,
              NewWindowAction::DenyAndOpenInBrowser);
}

} // namespace
} // namespace zelqa::app
