#include "app/workspace/origin.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_services.hpp"
#include "app/shell_state.hpp"
#include "app/workspace/current_origin.hpp"

namespace zelqa::app {
namespace {

base::Url url(std::string_view text) {
    auto parsed = base::Url::parse(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(default_origin());
}

struct NormalizeCase {
    std::string input;
    std::optional<std::string> expected; // text form; nullopt means refused
};

class NormalizeWorkspaceUrl : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeWorkspaceUrl, GivesTheOriginOrRefuses) {
    const auto& [input, expected] = GetParam();
    SCOPED_TRACE(testing::Message() << "input: \"" << input << '"');
    const auto result = normalize_workspace_url(input);
    if (!expected) {
        EXPECT_FALSE(result) << "accepted as " << result->href();
        return;
    }
    ASSERT_TRUE(result) << "refused";
    EXPECT_EQ(origin_text(*result), *expected);
    EXPECT_EQ(result->href(), *expected + "/");
    EXPECT_EQ(result->pathname(), "/");
    EXPECT_FALSE(result->query());
    EXPECT_FALSE(result->fragment());
    EXPECT_FALSE(result->has_credentials());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NormalizeWorkspaceUrl,
    testing::Values(
        // Blank text.
        NormalizeCase{"", std::nullopt}, NormalizeCase{" \t\r\n ", std::nullopt},
        NormalizeCase{"\xE3\x80\x80\xC2\xA0", std::nullopt},
        // No "://": always https, even for a loopback host.
        NormalizeCase{"localhost:3000", "https://localhost:3000"},
        NormalizeCase{"example.com", "https://example.com"},
        // Host lower-cased, path dropped, default ports dropped.
        NormalizeCase{"http://LOCALHOST:3000/app/", "http://localhost:3000"},
        NormalizeCase{"http://localhost:80", "http://localhost"},
        NormalizeCase{"https://localhost:443", "https://localhost"},
        NormalizeCase{"https://example.com:8443/x", "https://example.com:8443"},
        // Queries and fragments, even empty ones.
        NormalizeCase{"http://localhost:3000/?x=1", std::nullopt},
        NormalizeCase{"example.com?", std::nullopt},
        NormalizeCase{"https://example.com#", std::nullopt},
        NormalizeCase{"https://example.com/#top", std::nullopt},
        // Loopback forms the parser produces.
        NormalizeCase{"http://127.1", "http://127.0.0.1"},
        NormalizeCase{"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080"},
        NormalizeCase{"http://[::1]", "http://[::1]"},
        NormalizeCase{"http://localhost.", std::nullopt},
        // Plain http elsewhere.
        NormalizeCase{"http://example.com", std::nullopt},
        NormalizeCase{"http://127.0.0.2", std::nullopt},
        NormalizeCase{"http://10.0.0.1:8080", std::nullopt},
        NormalizeCase{"http://app.localhost", std::nullopt},
        // Domain forms.
        NormalizeCase{"https://Example.COM/Some/Path", "https://example.com"},
        NormalizeCase{"https://b\xC3\xBC"
                      "cher.de",
                      "https://xn--bcher-kva.de"},
        NormalizeCase{"https://example.com.", "https://example.com."},
        NormalizeCase{"https://192.168.0.1", "https://192.168.0.1"},
        // User information.
        NormalizeCase{"https://user@example.com", std::nullopt},
        NormalizeCase{"https://user:secret@example.com", std::nullopt},
        NormalizeCase{"https://:secret@example.com", std::nullopt},
        // The local shell host in any case.
        NormalizeCase{"https://zelqa.localhost", std::nullopt},
        NormalizeCase{"https://ZeLqA.LocalHost", std::nullopt},
        NormalizeCase{"http://zelqa.localhost", std::nullopt},
        NormalizeCase{"zelqa.localhost:1234", std::nullopt},
        // Other schemes.
        NormalizeCase{"ftp://example.com", std::nullopt},
        NormalizeCase{"file:///etc/passwd", std::nullopt},
        NormalizeCase{"mailto://someone@example.com", std::nullopt},
        NormalizeCase{"ws://localhost", std::nullopt},
        NormalizeCase{"mailto:someone", std::nullopt},
        // "://" later in the text: taken as having a scheme, which then fails to parse.
        NormalizeCase{"example.com/redirect?to=https://other.com", std::nullopt},
        NormalizeCase{"example.com/a://b", std::nullopt},
        // Controls inside the text; only the ends are trimmed.
        NormalizeCase{"https://exam\tple.com", std::nullopt},
        NormalizeCase{"https://exam\nple.com", std::nullopt},
        NormalizeCase{"https://example.com\x7F", std::nullopt},
        NormalizeCase{"https://example.com/\x01", std::nullopt},
        NormalizeCase{" \t https://example.com \n", "https://example.com"},
        NormalizeCase{"\xE2\x80\xA8https://example.com\xE3\x80\x80\xC2\x85", "https://example.com"},
        // Upper-case scheme.
        NormalizeCase{"HTTPS://Example.com", "https://example.com"},
        NormalizeCase{"HTTP://LocalHost:5173", "http://localhost:5173"},
        // Missing host.
        NormalizeCase{"https://", std::nullopt}, NormalizeCase{"https:///", std::nullopt}));

TEST(Origin, HostPredicates) {
    struct Case {
        std::string_view host;
        bool loopback;
        bool shell_host;
    };
    for (const auto& c : std::vector<Case>{
             {"localhost", true, false},
             {"LocalHost", true, false},
             {"127.0.0.1", true, false},
             {"::1", true, false},
             {"[::1]", true, false},
             {"localhost.", false, false},
             {"app.localhost", false, false},
             {"127.0.0.2", false, false},
             {"[0:0:0:0:0:0:0:1]", false, false},
             {"", false, false},
             {"zelqa.localhost", false, true},
             {"ZELQA.LOCALHOST", false, true},
             {"zelqa.localhost.", false, false},
             {"zelqa.localhos", false, false},
             {"xzelqa.localhost", false, false},
         }) {
        EXPECT_EQ(is_loopback_host(c.host), c.loopback) << c.host;
        EXPECT_EQ(is_shell_host(c.host), c.shell_host) << c.host;
    }
}

TEST(Origin, SameOrigin) {
    struct Case {
        std::string_view a;
        std::string_view b;
        bool same;
    };
    for (const auto& c : std::vector<Case>{
             {"https://example.com/a", "https://EXAMPLE.com/b?q", true},
             {"https://example.com:443/", "https://example.com/", true},
             {"http://localhost/", "http://localhost:80/", true},
             {"http://example.com/", "https://example.com/", false},
             {"https://example.com/", "https://example.com:8443/", false},
             {"https://example.com/", "https://www.example.com/", false},
             {"wss://example.com/", "wss://example.com:443/", true},
             {"ftp://example.com:21/", "ftp://example.com/", true},
             {"custom://example.com/", "custom://example.com/", true},
             {"custom://example.com/", "custom://example.com:80/", false},
             {"mailto:a@example.com", "mailto:a@example.com", false},
         }) {
        EXPECT_EQ(same_origin(url(c.a), url(c.b)), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(same_origin(url(c.b), url(c.a)), c.same) << c.b << " vs " << c.a;
    }
}

TEST(Origin, DefaultOriginIsAWorkspaceOrigin) {
    EXPECT_EQ(DEFAULT_WORKSPACE_ORIGIN.size(), 20u);
    EXPECT_EQ(LOCAL_SHELL_HOST.size(), 15u);
    const auto origin = default_origin();
    EXPECT_EQ(origin_text(origin), DEFAULT_WORKSPACE_ORIGIN);
    const auto normalized = normalize_workspace_url(DEFAULT_WORKSPACE_ORIGIN);
    ASSERT_TRUE(normalized);
    EXPECT_EQ(*normalized, origin);
}

TEST(Origin, CurrentOriginFollowsTheSharedValue) {
    EXPECT_EQ(current_origin(static_cast<const ShellState*>(nullptr)), default_origin());

    ShellState state;
    state.origin = make_shared_origin(url("http://localhost:3000"));
    const SharedOrigin policy_copy = state.origin;
    EXPECT_EQ(origin_text(current_origin(&state)), "http://localhost:3000");

    // One shared cell: a replacement through any copy is seen by every reader.
    policy_copy.set(url("https://other.example"));
    EXPECT_EQ(origin_text(current_origin(&state)), "https://other.example");
}

TEST(Origin, SharedOriginIsSafeAcrossThreads) {
    const SharedOrigin shared(url("https://a.example"));
    const auto first = url("https://a.example");
    const auto second = url("https://b.example:8443");
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) shared.set(i % 2 ? first : second);
    });
    for (int i = 0; i < 2000; ++i) {
        const auto value = shared.get();
        ASSERT_TRUE(value == first || value == second) << value.href();
    }
    writer.join();
}

} // namespace
} // namespace zelqa::app
