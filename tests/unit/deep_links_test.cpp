#include "app/links/deep_links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zelqa::app {
namespace {

using base::Url;

Url parse(std::string_view text) {
    auto url = Url::parse(text);
    EXPECT_TRUE(url.has_value()) << text;
    return url.value_or(*Url::parse("zelqa://invalid"));
}

// {origin} in `expected` stands for the workspace origin without its trailing slash; nullopt means
// the link is dropped.
struct LinkCase {
    std::string link;
    std::optional<std::string> expected;
};

const LinkCase LINK_CASES[] = {
    {"zelqa://auth", "{origin}/login"},
    {"zelqa://auth/", "{origin}/login"},
    {"zelqa://auth/callback?tab=files", "{origin}/login?tab=files"},
    {"zelqa://AUTH/callback", "{origin}/login"},
    {"zelqa://auth?x=1#y", "{origin}/login?x=1#y"},
    {"zelqa://auth/Callback", std::nullopt},
    {"zelqa://auth/callback/", std::nullopt},
    {"zelqa://auth/other", std::nullopt},
    {"ZELQA://open", "{origin}/"},
    {"zelqa://open/", "{origin}/"},
    {"zelqa://open#", "{origin}/#"},
    {"zelqa://Open/Docs/Q3-report_v2.pdf#page2", "{origin}/Docs/Q3-report_v2.pdf#page2"},
    {"zelqa://open/docs/", "{origin}/docs"},
    {"zelqa://open/docs?x=1", "{origin}/docs?x=1"},
    {"zelqa://open/a/b.c/_d-e", "{origin}/a/b.c/_d-e"},
    {"zelqa://open/.hidden", "{origin}/.hidden"},
    // Dot segments of the raw text are resolved by the parser before the router looks.
    {"zelqa://open/./docs", "{origin}/docs"},
    {"zelqa://open/a/../b", "{origin}/b"},
    // The target's scheme decides the query's encoding: https encodes the apostrophe.
    {"zelqa://open/docs?q='x'", "{origin}/docs?q=%27x%27"},
    {"zelqa://open/docs?", "{origin}/docs?"},
    {"zelqa://open/a%20b", std::nullopt},
    {"zelqa://open/a b", std::nullopt},
    {"zelqa://open/caf\xC3\xA9", std::nullopt},
    {"zelqa://open/a~b", std::nullopt},
    {"zelqa://open/docs?from=%2Fhome", std::nullopt},
    {"zelqa://open/docs?from=%2fhome", std::nullopt},
    {"zelqa://open/%2E%2E/x", "{origin}/x"}, // an encoded dot segment is still a dot segment
    {"zelqa://open/a%2E%2Eb", std::nullopt},
    {"zelqa://open/a%2eb", std::nullopt},
    {"zelqa://open/a%5Cb", std::nullopt},
    {"zelqa://open/a\\b", std::nullopt},
    {"zelqa://open/notes?range=1..5", std::nullopt},
    {"zelqa://open/docs#a..b", std::nullopt},
    {"zelqa://open//docs", std::nullopt},
    {"zelqa://open/docs//x", std::nullopt},
    {"zelqa://open:8080/docs", std::nullopt},
    {"zelqa://user@open/docs", std::nullopt},
    {"zelqa://user:secret@open/docs", std::nullopt},
    {"zelqa://:secret@open/docs", std::nullopt},
    {"zelqa://files/docs", std::nullopt},
    {"zelqa://opens/docs", std::nullopt},
    {"zelqa://open./docs", std::nullopt},
    {"zelqa:///docs", std::nullopt},
    {"zelqa:open/docs", std::nullopt},
    {"zelqas://open/docs", std::nullopt},
    {"https://open/docs", std::nullopt},
};

std::string expand(const std::string& pattern, const std::string& origin) {
    std::string out = pattern;
    out.replace(0, std::string_view("{origin}").size(), origin);
    return out;
}

TEST(DeepLinkTarget, EveryLinkFormOnTwoOrigins) {
    for (const std::string origin_text : {"https://app.zelqa.ai", "http://127.0.0.1:8080"}) {
        const Url origin = parse(origin_text + "/");
        for (const auto& c : LINK_CASES) {
            SCOPED_TRACE(c.link + " on " + origin_text);
            const Url link = parse(c.link);
            auto target = deep_link_target(origin, link);
            if (!c.expected) {
                EXPECT_FALSE(target.has_value()) << target->href();
                continue;
            }
            ASSERT_TRUE(target.has_value());
            EXPECT_EQ(target->href(), expand(*c.expected, origin_text));
        }
    }
}

TEST(DeepLinkTarget, ListTakesTheFirstAcceptableLinkOnly) {
    const Url origin = parse("https://app.zelqa.ai/");
    struct ListCase {
        std::vector<std::string> links;
        std::optional<std::string> expected;
    } cases[] = {
        {{}, std::nullopt},
        {{"zelqa://files/docs", "zelqa://open/second"}, "https://app.zelqa.ai/second"},
        {{"zelqa://open/first", "zelqa://open/second"}, "https://app.zelqa.ai/first"},
        {{"zelqa://open//x", "zelqa://auth/other", "https://app.zelqa.ai/"}, std::nullopt},
        {{"https://evil.example/", "zelqa://auth/callback?next=1"},
         "https://app.zelqa.ai/login?next=1"},
    };
    for (const auto& c : cases) {
        std::vector<Url> links;
        for (const auto& l : c.links) links.push_back(parse(l));
        auto target = first_deep_link_target(origin, links);
        ASSERT_EQ(target.has_value(), c.expected.has_value()) << testing::PrintToString(c.links);
        if (target) {
            EXPECT_EQ(target->href(), *c.expected);
        }
    }
}

TEST(DeepLinkTarget, TargetNeverLeavesTheOrigin) {
    const Url origin = parse("https://app.zelqa.ai/");
    for (const auto& c : LINK_CASES) {
        auto target = deep_link_target(origin, parse(c.link));
        if (!target) continue;
        EXPECT_TRUE(target->href().starts_with("https://app.zelqa.ai/")) << c.link;
        EXPECT_FALSE(target->pathname().starts_with("//")) << c.link;
    }
}

TEST(DeepLinks, HasAppScheme) {
    const std::pair<std::string, bool> cases[] = {
        {"zelqa://open", true},   {"ZeLqA://open", true}, {"zelqa:x", true},
        {"zelqas://open", false}, {"zelq://open", false}, {"https://open", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(has_app_scheme(parse(text)), expected) << text;
}

TEST(DeepLinks, HasInvalidSegmentChar) {
    const std::pair<std::string, bool> cases[] = {
        {"", false},
        {"docs", false},
        {"Q3-report_v2.pdf", false},
        {"AZaz09-._", false},
        {"a b", true},
        {"a%20b", true},
        {"a/b", true},
        {"caf\xC3\xA9", true},
        {"a~b", true},
        {"a:b", true},
        {std::string("a\0b", 3), true},
        {"\x7F", true},
    };
    for (const auto& [segment, expected] : cases) {
        EXPECT_EQ(has_invalid_segment_char(segment), expected) << testing::PrintToString(segment);
    }
}

TEST(DeepLinkPayload, AcceptsOnlyOneFlatArrayOfUrlStrings) {
    struct PayloadCase {
        std::string text;
        std::optional<std::vector<std::string>> expected;
    } cases[] = {
        {R"(["zelqa://open/docs"])", std::vector<std::string>{"zelqa://open/docs"}},
        {" \t\r\n[ \"zelqa://auth\" , \"HTTPS://Example.COM\" ]\n",
         std::vector<std::string>{"zelqa://auth", "https://example.com/"}},
        {"[]", std::vector<std::string>{}},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"{}", std::nullopt},
        {R"({"url":"zelqa://open"})", std::nullopt},
        {R"("zelqa://open")", std::nullopt},
        {"[1]", std::nullopt},
        {"[null]", std::nullopt},
        {R"(["zelqa://open", 1])", std::nullopt},
        {R"(["zelqa://open", "not a url"])", std::nullopt},
        {R"([["zelqa://open"]])", std::nullopt},
        {R"(["zelqa://open"] x)", std::nullopt},
        {R"(["zelqa://open"][])", std::nullopt},
        {R"(["zelqa://open",])", std::nullopt},
        {"\xEF\xBB\xBF[]", std::nullopt},
        {"// note\n[]", std::nullopt},
        {"[\"zelqa://open/\xFF\"]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        auto links = parse_deep_link_payload(c.text);
        ASSERT_EQ(links.has_value(), c.expected.has_value());
        if (!links) continue;
        std::vector<std::string> hrefs;
        for (const auto& l : *links) hrefs.push_back(l.href());
        EXPECT_EQ(hrefs, *c.expected);
    }
}

TEST(DeepLinkPayload, DeepNestingIsRefusedWithoutRecursion) {
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(parse_deep_link_payload(nested).has_value());
}

} // namespace
} // namespace zelqa::app
