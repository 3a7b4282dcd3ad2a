#include "origin.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using zelqa::platform::Url;

namespace {

Url url(std::string_view text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(Url{});
}

struct NormalizeCase {
    const char* input;
    std::optional<const char*> text;  // the result's text form, or none
};

TEST(NormalizeWorkspaceUrl, FollowsTheEdgeCaseTable) {
    const NormalizeCase cases[] = {
        // empty, or only spaces, tabs and line breaks
        {"", std::nullopt},
        {" \t\r\n ", std::nullopt},
        // text without "://" is read as https, even for a loopback host
        {"localhost:3000", "https://localhost:3000"},
        // host lower-cased, path dropped
        {"http://LOCALHOST:3000/app/", "http://localhost:3000"},
        // default ports dropped
        {"http://localhost:80", "http://localhost"},
        {"https://localhost:443", "https://localhost"},
        // a query or fragment, even an empty one
        {"http://localhost:3000/?x=1", std::nullopt},
        {"https://example.com?", std::nullopt},
        {"https://example.com#", std::nullopt},
        {"https://example.com/#top", std::nullopt},
        // the parser completes IPv4 and compresses IPv6; both then count as loopback
        {"http://127.1", "http://127.0.0.1"},
        {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080"},
        // a trailing dot is no loopback host
        {"http://localhost.", std::nullopt},
        // plain http to anything but a loopback host
        {"http://example.com", std::nullopt},
        {"http://10.0.0.1", std::nullopt},
        {"http://127.0.0.2", std::nullopt},
        {"http://sub.localhost", std::nullopt},
        // https: lower-case domain, no path; punycode; trailing dot kept
        {"https://Example.COM/Some/Path", "https://example.com"},
        {"https://B\xC3\xBC" "cher.example/", "https://xn--bcher-kva.example"},
        {"https://example.com.", "https://example.com."},
        {"https://example.com:8443", "https://example.com:8443"},
        {"https://[2001:DB8::1]:8443/x", "https://[2001:db8::1]:8443"},
        // user information
        {"https://user@example.com", std::nullopt},
        {"https://user:secret@example.com", std::nullopt},
        {"https://:secret@example.com", std::nullopt},
        // the local shell host in any case
        {"https://zelqa.localhost", std::nullopt},
        {"https://ZeLqA.LocalHost:8080", std::nullopt},
        {"http://zelqa.localhost", std::nullopt},
        // other schemes
        {"ftp://example.com", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"mailto://someone@example.com", std::nullopt},
        {"wss://example.com", std::nullopt},
        // read as https, then the part after ":" is no valid port
        {"mailto:someone", std::nullopt},
        // "://" later on, without a scheme in front
        {"example.com/path?next=https://other.example", std::nullopt},
        // control bytes inside; white space at the ends is trimmed, Unicode white space included
        {"https://exam\tple.com", std::nullopt},
        {"https://example.com/\nx", std::nullopt},
        {"https://example.com\x7f", std::nullopt},
        {"\n https://example.com \t", "https://example.com"},
        {"\xE3\x80\x80https://example.com\xC2\xA0", "https://example.com"},
        // upper-case scheme
        {"HTTPS://app.example.com", "https://app.example.com"},
        // no host; extra slashes before a host are skipped by the parser
        {"https://", std::nullopt},
        {"https:///path", "https://path"},
    };
    for (const auto& test : cases) {
        const auto origin = zelqa::normalize_workspace_url(test.input);
        ASSERT_EQ(origin.has_value(), test.text.has_value()) << test.input;
        if (!origin) continue;
        EXPECT_EQ(zelqa::origin_text(*origin), *test.text) << test.input;
        EXPECT_EQ(origin->href(), std::string(*test.text) + "/") << test.input;
        EXPECT_EQ(origin->pathname(), "/");
    }
}

TEST(NormalizeWorkspaceUrl, IsIdempotentOnItsOwnText) {
    for (const char* input : {"localhost:3000", "https://B\xC3\xBC" "cher.example/x", "http://[::1]:8080/"}) {
        const auto first = zelqa::normalize_workspace_url(input);
        ASSERT_TRUE(first.has_value()) << input;
        const auto second = zelqa::normalize_workspace_url(zelqa::origin_text(*first));
        ASSERT_TRUE(second.has_value()) << input;
        EXPECT_EQ(*second, *first);
    }
}

TEST(HostTests, ShellAndLoopbackHosts) {
    EXPECT_TRUE(zelqa::is_shell_host("zelqa.localhost"));
    EXPECT_TRUE(zelqa::is_shell_host("ZELQA.localHOST"));
    EXPECT_FALSE(zelqa::is_shell_host("zelqa.localhost."));
    EXPECT_FALSE(zelqa::is_shell_host("app.zelqa.localhost"));
    EXPECT_FALSE(zelqa::is_shell_host(""));

    for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "::1", "[::1]"}) {
        EXPECT_TRUE(zelqa::is_loopback_host(host)) << host;
    }
    for (const char* host : {"127.0.0.2", "localhost.", "sub.localhost", "[::2]", "0:0:0:0:0:0:0:1", ""}) {
        EXPECT_FALSE(zelqa::is_loopback_host(host)) << host;
    }
}

TEST(SameOrigin, ComparesSchemeHostAndEffectivePort) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://Example.com/a", "https://example.COM/b?x#y", true},
        {"https://example.com:443/", "https://example.com/", true},
        {"http://example.com/", "https://example.com/", false},
        {"https://example.com:8443/", "https://example.com/", false},
        {"https://a.example.com/", "https://b.example.com/", false},
        // non-special schemes: opaque hosts compare ignoring ASCII case; no default port
        {"sc://HOST/x", "sc://host/y", true},
        {"sc://host:1/", "sc://host/", false},
        // no host: never the same origin, not even as itself
        {"mailto:someone@example.com", "mailto:someone@example.com", false},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(zelqa::same_origin(url(test.a), url(test.b)), test.same) << test.a << " vs " << test.b;
        EXPECT_EQ(zelqa::same_origin(url(test.b), url(test.a)), test.same) << test.b << " vs " << test.a;
    }
}

TEST(DefaultOrigin, IsTheBuiltInOrigin) {
    const Url origin = zelqa::default_origin();
    EXPECT_EQ(zelqa::DEFAULT_WORKSPACE_ORIGIN.size(), 20U);
    EXPECT_EQ(zelqa::LOCAL_SHELL_HOST.size(), 15U);
    EXPECT_EQ(origin.href(), "https://app.zelqa.ai/");
    EXPECT_EQ(zelqa::origin_text(origin), zelqa::DEFAULT_WORKSPACE_ORIGIN);
    // The default passes its own rules.
    EXPECT_EQ(zelqa::normalize_workspace_url(zelqa::DEFAULT_WORKSPACE_ORIGIN), origin);
}

TEST(CurrentOrigin, DefaultBeforeTheSharedValueExists) {
    EXPECT_EQ(zelqa::current_origin(nullptr), zelqa::default_origin());
}

TEST(CurrentOrigin, CopiesShareOneValue) {
    const zelqa::SharedOrigin shared(url("http://localhost:3000/"));
    const zelqa::SharedOrigin holder = shared;  // e.g. the navigation policy's copy
    const Url taken_before = zelqa::current_origin(&shared);
    zelqa::SharedOrigin writer = shared;
    writer.replace(url("https://work.example/"));
    EXPECT_EQ(zelqa::current_origin(&holder).href(), "https://work.example/");
    EXPECT_EQ(zelqa::current_origin(&shared).href(), "https://work.example/");
    // A copy taken earlier keeps its value.
    EXPECT_EQ(taken_before.href(), "http://localhost:3000/");
}

TEST(CurrentOrigin, ReadersSeeWholeValuesWhileItIsReplaced) {
    const Url first = url("https://first.example/");
    const Url second = url("https://second.example:8443/");
    zelqa::SharedOrigin shared(first);
    std::atomic<bool> stop = false;
    std::atomic<int> torn = 0;
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (!stop) {
                const Url seen = zelqa::current_origin(&shared);
                if (!(seen == first) && !(seen == second)) ++torn;
            }
        });
    }
    for (int i = 0; i < 20000; ++i) shared.replace(i % 2 == 0 ? second : first);
    stop = true;
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
