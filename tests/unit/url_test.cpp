/*
 * Checks URL parsing, the pathname, search and hash setters, and form encoding against expected
 * strings. Two JSON tables under the source directory are turned into parameterised cases when the
 * suites are registered; a case runs the parser or a setter on an exactly sized buffer and then
 * compares the components its table entry names. A missing table gives no cases instead of an
 * error, so two separate tests check how many were found. The other tests carry their inputs
 * inline and cover refusals, absent against empty parts, invalid UTF-8 and repeated international
 * domains.
 */
#include "base/url/url.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

using zelqa::base::form_urlencoded_serialize;
using zelqa::base::Url;

namespace {

// A file that cannot be opened gives an empty array, so the case lists made from it come out empty
// and the program still reaches its tests.
nlohmann::json load_json(const char* name) {
    std::ifstream file(std::string(ZELQA_SOURCE_DIR) + "/tests/data/url/" + name);
    if (!file) return nlohmann::json::array();
    // The false turns exceptions off: malformed text gives a discarded value here, not a
    // parse_error.
    return nlohmann::json::parse(file, nullptr, false);
}

// Parses from an exactly-sized heap copy so that AddressSanitizer sees any read past the end.
std::optional<Url> parse_exact(const std::string& input, const Url* base) {
    // The copy has no terminating zero, and it is freed on return, so the Url handed back must not
    // point into it. Empty input works too: new char[0] gives a pointer that memcpy may take with
    // a length of 0.
    const std::unique_ptr<char[]> copy(new char[input.size()]);
    std::memcpy(copy.get(), input.data(), input.size());
    return Url::parse(std::string_view(copy.get(), input.size()), base);
}

// Cases whose expected result depends on a newer Unicode/IDNA table than the installed ICU
// has; keyed by input. Empty while the installed ICU agrees with every case.
const std::map<std::string, std::string>& expected_differences() {
    // Made on first use. An entry's value is the reason printed when its case is skipped.
    static const std::map<std::string, std::string> differences = {};
    return differences;
}

void expect_components(const Url& url, const nlohmann::json& expected) {
    const std::pair<const char*, std::string> actual[] = {
        {"href", url.href()},         {"origin", url.origin()},     {"protocol", url.protocol()},
        {"username", url.username()}, {"password", url.password()}, {"host", url.host()},
        {"hostname", url.hostname()}, {"port", url.port()},         {"pathname", url.pathname()},
        {"search", url.search()},     {"hash", url.hash()},
    };
    // Table entries may leave components out, and those stay unchecked. EXPECT rather than ASSERT
    // lets one run report all the components that differ.
    for (const auto& [name, value] : actual) {
        if (expected.contains(name)) {
            EXPECT_EQ(value, expected[name].get<std::string>()) << name;
        }
    }
}

struct ParsingCase {
    // Position in the JSON array, counted before non-objects are dropped, so case_7 is entry 7 of
    // the table.
    std::size_t index;
    nlohmann::json data;
};

std::vector<ParsingCase> parsing_cases() {
    std::vector<ParsingCase> cases;
    const nlohmann::json all = load_json("urltestdata.json");
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].is_object()) cases.push_back({i, all[i]});
    }
    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ParsingCase.
void PrintTo(const ParsingCase& test, std::ostream* out) { *out << test.data.dump(); }

class UrlTestData : public ::testing::TestWithParam<ParsingCase> {};

TEST_P(UrlTestData, ParsesAsTheStandardSays) {
    const nlohmann::json& data = GetParam().data;
    const std::string input = data["input"].get<std::string>();
    SCOPED_TRACE("input: " + nlohmann::json(input).dump() + " base: " + data["base"].dump());
    if (const auto difference = expected_differences().find(input);
        difference != expected_differences().end()) {
        GTEST_SKIP() << "installed ICU differs: " << difference->second;
    }
    std::optional<Url> base;
    if (data["base"].is_string()) {
        base = parse_exact(data["base"].get<std::string>(), nullptr);
    }
    const bool base_failed = data["base"].is_string() && !base;
    const auto url = base_failed ? std::nullopt : parse_exact(input, base ? &*base : nullptr);
    if (data.value("failure", false)) {
        // The message is evaluated when the check fails, which is when url holds a value to take
        // the href from.
        EXPECT_FALSE(url.has_value()) << "parsed to " << url->href();
        return;
    }
    ASSERT_TRUE(url.has_value()) << "parse failed";
    expect_components(*url, data);
    // The serialisation parses back to the same URL.
    const auto again = Url::parse(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), url->href());
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlTestData, ::testing::ValuesIn(parsing_cases()),
                         [](const ::testing::TestParamInfo<ParsingCase>& info) {
                             // Test names must be unique and made of letters, digits and
                             // underscores, so the index is used and not the input.
                             return "case_" + std::to_string(info.param.index);
                         });

// Without this, a missing table would leave the suite above with no cases and the run would still
// pass.
TEST(UrlTestDataFile, HoldsTheSuite) { EXPECT_GT(parsing_cases().size(), 800U); }

struct SetterCase {
    std::string setter;
    // Starts again at 0 for each setter, so the test name needs both: pathname_0 and search_0 are
    // different cases.
    std::size_t index;
    nlohmann::json data;
};

std::vector<SetterCase> setter_cases() {
    std::vector<SetterCase> cases;
    const nlohmann::json all = load_json("setters_tests.json");
    for (const char* setter : {"pathname", "search", "hash"}) {
        // For the empty array that load_json gives for a missing file, contains is false, so no
        // case is made.
        if (!all.contains(setter)) continue;
        for (std::size_t i = 0; i < all[setter].size(); ++i)
            cases.push_back({setter, i, all[setter][i]});
    }
    return cases;
}

void PrintTo(const SetterCase& test, std::ostream* out) {
    *out << test.setter << " " << test.data.dump();
}

class UrlSetters : public ::testing::TestWithParam<SetterCase> {};

TEST_P(UrlSetters, SetAsTheStandardSays) {
    const SetterCase& test = GetParam();
    const std::string href = test.data["href"].get<std::string>();
    const std::string value = test.data["new_value"].get<std::string>();
    SCOPED_TRACE(test.setter + " of " + href + " to " + nlohmann::json(value).dump());
    auto url = parse_exact(href, nullptr);
    ASSERT_TRUE(url.has_value());
    // The new value gets an exactly sized buffer as well, so reads past its end show in the
    // setters just as in the parser.
    const std::unique_ptr<char[]> copy(new char[value.size()]);
    std::memcpy(copy.get(), value.data(), value.size());
    const std::string_view exact(copy.get(), value.size());
    if (test.setter == "pathname") {
        url->set_pathname(exact);
    } else if (test.setter == "search") {
        url->set_search(exact);
    } else {
        url->set_hash(exact);
    }
    expect_components(*url, test.data["expected"]);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlSetters, ::testing::ValuesIn(setter_cases()),
                         [](const ::testing::TestParamInfo<SetterCase>& info) {
                             return info.param.setter + "_" + std::to_string(info.param.index);
                         });

TEST(UrlSettersFile, HoldsTheThreeSections) { EXPECT_GT(setter_cases().size(), 60U); }

TEST(UrlSetter, RefusedPathnameLeavesTheUrlUnchanged) {
    auto url = Url::parse("mailto:someone@example.org?subject=hi");
    ASSERT_TRUE(url.has_value());
    // A full copy, so that the comparison below covers the whole record and not just its text
    // form.
    const Url before = *url;
    EXPECT_FALSE(url->set_pathname("/other"));
    EXPECT_EQ(*url, before);
    EXPECT_EQ(url->href(), "mailto:someone@example.org?subject=hi");
}

TEST(UrlSetter, AcceptedSettersReportTrue) {
    auto url = Url::parse("https://example.org/a?b#c");
    ASSERT_TRUE(url.has_value());
    // "x y" is cancelled by "..", leaving "/z"; the "?" given to set_search is not doubled and the
    // space becomes %20; an empty hash removes "#c" together with its "#".
    EXPECT_TRUE(url->set_pathname("x y/../z"));
    EXPECT_TRUE(url->set_search("?q=1 2"));
    EXPECT_TRUE(url->set_hash(""));
    EXPECT_EQ(url->href(), "https://example.org/z?q=1%202");
}

TEST(UrlRecord, TellsAbsentFromEmpty) {
    const auto bare = Url::parse("https://example.org/");
    const auto empty_query = Url::parse("https://example.org/?#");
    ASSERT_TRUE(bare && empty_query);
    EXPECT_FALSE(bare->query().has_value());
    EXPECT_FALSE(bare->fragment().has_value());
    // search() is empty for an empty query, so query() is what tells "?" from no query at all;
    // href keeps both bare marks.
    EXPECT_EQ(empty_query->query(), "");
    EXPECT_EQ(empty_query->fragment(), "");
    EXPECT_EQ(empty_query->search(), "");
    EXPECT_EQ(empty_query->href(), "https://example.org/?#");

    const auto with_port = Url::parse("http://user:pw@example.org:8080/");
    ASSERT_TRUE(with_port);
    EXPECT_TRUE(with_port->has_credentials());
    EXPECT_EQ(with_port->port_number(), 8080);
    EXPECT_EQ(with_port->default_port(), 80);
    EXPECT_TRUE(with_port->is_special());
    EXPECT_FALSE(Url::parse("sc://host/")->is_special());
    EXPECT_FALSE(Url::parse("sc:opaque")->has_host());
}

TEST(UrlParse, InvalidUtf8IsEncodedBytewiseAndStable) {
    // Bytes that are not UTF-8 are percent-encoded as they stand, 0xff giving %FF, and not first
    // replaced by U+FFFD, which would give %EF%BF%BD. An href of nullopt means the input is
    // refused.
    const struct {
        std::string input;
        std::optional<std::string> href;
    } cases[] = {
        {"https://example.org/\xff\xfe?\xc3#\x80", "https://example.org/%FF%FE?%C3#%80"},
        {"sc://\xff/", "sc://%FF/"},
        {"https://\xff.example/", std::nullopt}, // a domain must be valid Unicode
    };
    for (const auto& test : cases) {
        const auto url = parse_exact(test.input, nullptr);
        ASSERT_EQ(url.has_value(), test.href.has_value()) << test.input;
        if (!url) continue;
        EXPECT_EQ(url->href(), *test.href);
        EXPECT_EQ(Url::parse(url->href())->href(), *test.href);
    }
}

// Recent international domains are remembered per thread; more distinct domains than it keeps,
// seen again in the opposite order, refusals included, still give the same answers.
TEST(UrlParse, InternationalDomainsGiveTheSameAnswerWhenSeenAgain) {
    std::vector<std::string> inputs;
    for (int i = 0; i < 40; ++i) {
        // The literals are split because a hex escape takes in all the hex digits that follow:
        // "\xBC" run together with "cher" would swallow the "c".
        inputs.push_back(
            "https://b\xC3\xBC"
            "cher" +
            std::to_string(i) + ".example/");
        // A joiner between Latin letters fails CheckJoiners.
        inputs.push_back(
            "https://a\xE2\x80\x8D"
            "b" +
            std::to_string(i) + ".example/");
    }
    std::map<std::string, std::optional<std::string>> first;
    for (const std::string& input : inputs) {
        const auto url = Url::parse(input);
        first[input] = url ? std::optional(url->hostname()) : std::nullopt;
    }
    EXPECT_EQ(first[inputs[0]], "xn--bcher0-3ya.example");
    // Input 2i is the accepted domain with number i and input 2i + 1 the refused one, so 78 is
    // number 39 and 1 is the first refusal.
    EXPECT_EQ(first[inputs[78]], "xn--bcher39-n2a.example");
    EXPECT_EQ(first[inputs[1]], std::nullopt);
    for (auto input = inputs.rbegin(); input != inputs.rend(); ++input) {
        const auto url = Url::parse(*input);
        EXPECT_EQ(url ? std::optional(url->hostname()) : std::nullopt, first[*input]) << *input;
    }
}

TEST(FormUrlencoded, SerialisesAsTheStandardSays) {
    // A space becomes "+", so a real plus must become %2B. The characters * - . _ stay as they are
    // while ~ is encoded, unlike in many other percent-encoding sets. Text is encoded byte by
    // byte, so a two-byte letter gives two escapes.
    const struct {
        std::vector<std::pair<std::string, std::string>> tuples;
        std::string expected;
    } cases[] = {
        {{}, ""},
        {{{"a", "b"}}, "a=b"},
        {{{"a", ""}, {"", "b"}}, "a=&=b"},
        {{{"url", "https://x.example/p?q=1&r=2#f"}},
         "url=https%3A%2F%2Fx.example%2Fp%3Fq%3D1%26r%3D2%23f"},
        {{{"sp ace", "plus+tilde~star*dash-dot.under_"}},
         "sp+ace=plus%2Btilde%7Estar*dash-dot.under_"},
        {{{"bang!", "'()"}}, "bang%21=%27%28%29"},
        {{{"\xc3\xa9", "\xe2\x98\x83"}}, "%C3%A9=%E2%98%83"},
    };
    for (const auto& test : cases) EXPECT_EQ(form_urlencoded_serialize(test.tuples), test.expected);
}

} // namespace
