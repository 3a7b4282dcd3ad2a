/*
 * Pins down how version texts are read and ordered. parse_version takes the strict form alone,
 * while parse_version_tag first strips white space and leading v letters. Ordering comes in two
 * kinds: compare_precedence ignores build metadata, and the comparison operators use it as a last
 * tie-breaker, so that sorting gives one definite order.
 */
#include "base/version/semver.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace zelqa::base {
namespace {

TEST(SemverParse, AcceptsValidVersionsAndKeepsTheirParts) {
    // The first hyphen starts the pre-release and later ones belong to its identifiers, as in
    // "x-y". Build identifiers may have leading zeros, so "007" is kept as text and comes back
    // unchanged.
    auto v = parse_version("12.0.345-alpha.7.x-y+build.007.sha-1");
    ASSERT_TRUE(v.has_value()) << v.error();
    EXPECT_EQ(v->major, 12u);
    EXPECT_EQ(v->minor, 0u);
    EXPECT_EQ(v->patch, 345u);
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"alpha", "7", "x-y"}));
    EXPECT_EQ(v->build, (std::vector<std::string>{"build", "007", "sha-1"}));
    EXPECT_EQ(v->to_string(), "12.0.345-alpha.7.x-y+build.007.sha-1");

    // Edge cases that must survive a round trip: "0a" may start with zero because it is not a
    // number, a lone hyphen is a valid identifier, and 18446744073709551615 is the largest
    // unsigned 64-bit value.
    for (const char* text : {"0.0.0", "1.0.0-0", "1.0.0-0a", "1.0.0+0", "1.0.0-rc.1+exp",
                             "18446744073709551615.0.0", "1.0.0--", "1.0.0-a-.b"}) {
        auto parsed = parse_version(text);
        ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error();
        EXPECT_EQ(parsed->to_string(), text);
    }
}

TEST(SemverParse, RefusesMalformedVersions) {
    // Near misses of the accepted forms: "1.0.0-01" is a number with a leading zero, and
    // 18446744073709551616 is one above the 64-bit range, so it must be refused rather than wrap
    // to 0. White space and a leading v are errors here, though the tag form allows them.
    for (const char* text : {"",          "1",          "1.0",
                             "1.0.3.0",   "01.0.3",     "1.01.0",
                             "1.0.00",    "1.0.0-01",   "1.0.0-",
                             "1.0.0+",    "1.0.0-a..b", "1.0.0+a..b",
                             "1.0.0-a_b", "1.0.0+a b",  " 1.0.0",
                             "1.0.0 ",    "v1.0.0",     "1.-1.0",
                             "1.+1.0",    "a.b.c",      "18446744073709551616.0.0",
                             "1..0",      "1.0.0-é"}) {
        EXPECT_FALSE(parse_version(text).has_value()) << '"' << text << '"';
    }
}

TEST(SemverParse, TagFormTrimsUnicodeWhiteSpaceAndEveryLeadingLowerCaseV) {
    struct Case {
        const char* text;
        const char* expected; // nullptr: refused
    };
    // Some literals are split because a hex escape takes in every hex digit that follows: "\xA0"
    // directly before "1.0.3" would read the 1 as part of the escape. White space is trimmed from
    // the ends only, so "v 1.0.3" still has a space once the v is gone and is refused.
    const Case cases[] = {
        {"v1.0.3", "1.0.3"},
        {"vv1.0.3", "1.0.3"},
        {" \t v1.0.3 \n", "1.0.3"},
        {"\xC2\xA0"
         "1.0.3"
         "\xE3\x80\x80",
         "1.0.3"}, // no-break space, ideographic space
        {"\xE2\x80\x83v1.2.3-rc.1"
         "\xE2\x80\xA8",
         "1.2.3-rc.1"}, // em space, line separator
        {"V1.0.3", nullptr},
        {"v", nullptr},
        {"", nullptr},
        {"v 1.0.3", nullptr},
        {"\xE2\x80\x8B"
         "1.0.3",
         nullptr}, // zero-width space is not white space
    };
    for (const auto& c : cases) {
        auto v = parse_version_tag(c.text);
        if (c.expected == nullptr) {
            EXPECT_FALSE(v.has_value()) << c.text;
        } else {
            ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
            EXPECT_EQ(v->to_string(), c.expected);
        }
    }
}

Version v(const char* text) {
    auto parsed = parse_version(text);
    // A mistyped version in a test throws here and fails that test, instead of reading a value
    // that is not there.
    if (!parsed) throw std::runtime_error(parsed.error());
    return *parsed;
}

TEST(SemverOrder, FollowsPrecedenceRulesInAscendingOrder) {
    // The precedence example chain of the versioning rules, plus numeric width cases.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                               "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                               "1.0.0-rc.1",  "1.0.0",         "1.0.1",
                               "1.0.10",      "1.2.0",         "1.10.0",
                               "2.0.0",       "10.0.0"};
    // Compares every pair and not just neighbours, 91 for the 14 versions, so an order that is
    // right only step by step is caught.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        for (std::size_t j = i + 1; j < std::size(ascending); ++j) {
            EXPECT_TRUE(v(ascending[i]) < v(ascending[j])) << ascending[i] << " < " << ascending[j];
            EXPECT_TRUE(compare_precedence(v(ascending[j]), v(ascending[i])) > 0) << ascending[j];
        }
    }
}

TEST(SemverOrder, BuildMetadataIsIgnoredByPrecedenceButBreaksTiesInTheTotalOrder) {
    EXPECT_TRUE(compare_precedence(v("1.0.2+7"), v("1.0.2")) == 0);
    EXPECT_TRUE(compare_precedence(v("1.0.2+a"), v("1.0.2+b")) == 0);
    // Equal in precedence, yet a version with build metadata sorts above the same one without.
    EXPECT_TRUE(v("1.0.2+7") > v("1.0.2"));
    EXPECT_TRUE(v("1.0.2+8") > v("1.0.2+7"));
    // Numeric build identifiers compare as numbers; as text, "10" would come before "9".
    EXPECT_TRUE(v("1.0.2+10") > v("1.0.2+9"));
    EXPECT_TRUE(v("1.0.2+7") < v("1.0.3-alpha"));
    EXPECT_TRUE(v("1.0.2-rc.1+zzz") < v("1.0.2"));
    EXPECT_TRUE(v("1.0.2+007") == v("1.0.2+007"));
    // The numbers are equal but the texts differ, so the versions are not equal.
    EXPECT_FALSE(v("1.0.2+007") == v("1.0.2+7"));
    EXPECT_TRUE(v("1.0.2") == v("1.0.2"));
}

TEST(SemverOrder, NewerThanRunningVersionTable) {
    // The update flow's reading of "above the running version 1.0.2".
    const auto running = v("1.0.2");
    struct Case {
        const char* candidate;
        bool newer;
    };
    const Case cases[] = {
        {"1.0.3", true},        {"v1.0.3", true},  {"  v1.0.3  ", true}, {"vv1.0.3", true},
        {"1.0.3-beta.1", true}, {"1.0.2+7", true}, {"1.0.2", false},     {"v1.0.2", false},
        {"1.0.2-rc.1", false},  {"1.0.1", false},  {"V1.0.3", false},    {"1.0", false},
        {"1.0.3.0", false},     {"01.0.3", false}, {"", false},          {"v", false},
    };
    for (const auto& c : cases) {
        auto candidate = parse_version_tag(c.candidate);
        // A refused tag counts as not newer, and the check must come first because there is no
        // version to compare then. The operator follows the total order, so "1.0.2+7" is newer
        // than 1.0.2 although their precedence is the same.
        bool newer = candidate.has_value() && *candidate > running;
        EXPECT_EQ(newer, c.newer) << '"' << c.candidate << '"';
    }
}

TEST(SemverOrder, SortsIntoOneConsistentOrder) {
    std::vector<Version> versions;
    for (const char* text :
         {"1.0.0+b", "1.0.0-1", "1.0.0", "1.0.0-a", "1.0.0+a", "0.9.9", "1.0.0-a.1", "1.0.0+1"})
        versions.push_back(v(text));
    // The input is out of order on purpose. Numeric identifiers come before those with letters,
    // both in the pre-release ("1" before "a") and in the build part ("+1" before "+a").
    std::sort(versions.begin(), versions.end());
    std::vector<std::string> sorted;
    for (const auto& version : versions) sorted.push_back(version.to_string());
    EXPECT_EQ(sorted, (std::vector<std::string>{"0.9.9", "1.0.0-1", "1.0.0-a", "1.0.0-a.1", "1.0.0",
                                                "1.0.0+1", "1.0.0+a", "1.0.0+b"}));
}

} // namespace
} // namespace zelqa::base
