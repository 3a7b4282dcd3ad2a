// Parses one fixed list of realistic URLs with our WHATWG parser and with libcurl's URL API in
// the same run, and prints both rates and their ratio. Not a test: nothing here asserts.
#include "base/url/url.hpp"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Each entry is a whole authority, not just a host name: some carry a port or user information,
// and IPv4 and bracketed IPv6 addresses, upper-case letters, punycode and non-ASCII names are
// mixed in.
constexpr std::array<std::string_view, 40> HOSTS = {
    "www.example.com",
    "api.github.com",
    "docs.python.org",
    "en.wikipedia.org",
    "news.ycombinator.com",
    "mail.google.com",
    "www.bbc.co.uk",
    "cdn.jsdelivr.net",
    "fonts.gstatic.com",
    "stackoverflow.com",
    "app.zelqa.ai",
    "learn.zelqa.ai",
    "localhost:3000",
    "localhost:5173",
    "127.0.0.1:8080",
    "[::1]:8443",
    "192.168.1.20",
    "10.0.0.7:9000",
    "user@git.example.org",
    "deploy:s3cret@ci.example.net",
    "s3.eu-west-1.amazonaws.com",
    "login.microsoftonline.com",
    "www.youtube.com",
    "maps.example.co.jp",
    "static.cloudflareinsights.com",
    "registry.npmjs.org",
    "packages.debian.org",
    "www.gnu.org",
    "WWW.Example.COM",
    "Sub.Domain.Example.ORG",
    "shop.example.de:8443",
    "intranet.corp.example",
    "xn--mnchen-3ya.de",
    "münchen.example",
    "例え.テスト",
    "bücher.example",
    "portal.example.edu",
    "files.example.io",
    "m.example.com",
    "a.b.c.d.example.net",
};

// Every non-empty entry starts with a slash, so it can follow the authority directly. Some need
// more than copying: /a/b/../c/./d becomes /a/c/d under the WHATWG rules, and /très/été has to be
// percent-encoded.
constexpr std::array<std::string_view, 30> PATHS = {
    "/",
    "",
    "/index.html",
    "/search",
    "/wiki/Main_Page",
    "/wiki/URL_normalization",
    "/api/v1/users/12345/repos",
    "/static/js/app.3f9a1c7e.js",
    "/static/css/main.min.css",
    "/img/logo%20big.png",
    "/docs/3/library/urllib.parse.html",
    "/a/b/../c/./d",
    "/questions/1234567/how-to-parse-a-url-in-c",
    "/en-US/docs/Web/API/URL",
    "/watch",
    "/releases/latest.json",
    "/user/settings/profile",
    "/dashboard/projects/42/issues",
    "/path/with%2Fencoded/slash",
    "/download/file-1.2.3.tar.gz",
    "/feed.xml",
    "/2024/05/17/some-article-title-with-words",
    "/très/été",
    "/~user/public_html/",
    "/cgi-bin/script.pl",
    "/oauth2/v2.0/authorize",
    "/assets/fonts/inter-latin.woff2",
    "/search/results/page/2/",
    "/_next/static/chunks/pages/index-0a1b2c3d.js",
    "/v2/library/debian/manifests/bookworm",
};

// Repeats act as weights: the three empty entries leave about one URL in five without a query. The
// lone ? differs from them, since it gives a query that is present but empty.
constexpr std::array<std::string_view, 15> QUERIES = {
    "",
    "",
    "",
    "?q=hello+world",
    "?utm_source=newsletter&utm_medium=email&utm_campaign=spring_sale",
    "?id=42&sort=desc",
    "?v=dQw4w9WgXcQ&t=42s",
    "?client_id=abc123&response_type=code&redirect_uri=https%3A%2F%2Fapp.example.com%2Fcb&scope="
    "openid%20profile",
    "?page=3",
    "?lang=en&region=US",
    "?search=caf%C3%A9",
    "?a=1&b=2&c=3&d=4&e=5",
    "?",
    "?token=eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.abc",
    "?filter[status]=open&filter[label]=bug",
};

// Half the entries are empty, so about half the URLs end without a fragment.
constexpr std::array<std::string_view, 6> FRAGMENTS = {
    "", "", "", "#top", "#section-2.1", "#/route/view?x=1"};

constexpr std::array<std::string_view, 5> SCHEMES = {"https://", "https://", "https://", "http://",
                                                     "wss://"};

// A fixed list: the same pseudo-random walk over the tables every run.
std::vector<std::string> fixed_url_list(std::size_t count) {
    std::vector<std::string> urls;
    urls.reserve(count);
    std::uint64_t state = 0x5eed;
    const auto next = [&state](std::size_t bound) {
        // A linear congruential step that wraps modulo 2^64, which unsigned arithmetic defines.
        // The low bits of such a generator repeat quickly, so the shift keeps 31 high bits before
        // the remainder picks an index: 12 with a bound of 5 gives 2.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>((state >> 33) % bound);
    };
    for (std::size_t i = 0; i < count; ++i) {
        // Five draws per URL, each in its own statement so their order is fixed; joined in one
        // expression, the order of the calls would be unspecified and the list could differ
        // between compilers.
        std::string url(SCHEMES[next(SCHEMES.size())]);
        url += HOSTS[next(HOSTS.size())];
        url += PATHS[next(PATHS.size())];
        url += QUERIES[next(QUERIES.size())];
        url += FRAGMENTS[next(FRAGMENTS.size())];
        urls.push_back(std::move(url));
    }
    return urls;
}

// Totals of one turn over all its rounds, so parsed can reach 60000 for 3000 URLs and 20 rounds.
// The checksum, where a callback fills it, uses the parse result, which keeps the optimiser from
// dropping that work.
struct Run {
    double seconds = 0;
    std::size_t parsed = 0;
    std::size_t checksum = 0;
};

template <typename Parse>
Run timed_once(const std::vector<std::string>& urls, int rounds, Parse& parse) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const std::string& url : urls) parse(url, run);
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// Both sides run in turns, several times; each keeps its fastest turn, which is the one least
// disturbed by whatever else the machine was doing.
template <typename Ours, typename Theirs>
std::pair<Run, Run> timed_in_turns(const std::vector<std::string>& urls, int rounds, Ours ours,
                                   Theirs theirs) {
    // The heading printed by main says 7 turns as fixed text, so change both together.
    constexpr int TURNS = 7;
    std::pair<Run, Run> best;
    for (int turn = 0; turn < TURNS; ++turn) {
        // The two sides alternate within each turn, so a slow spell of the machine is likely to
        // touch both rather than one.
        const Run a = timed_once(urls, rounds, ours);
        const Run b = timed_once(urls, rounds, theirs);
        // Turn 0 is taken unconditionally because best starts with 0 seconds, which no measured
        // time could beat. The whole Run is copied, so the counts belong to the same turn as the
        // time.
        if (turn == 0 || a.seconds < best.first.seconds) best.first = a;
        if (turn == 0 || b.seconds < best.second.seconds) best.second = b;
    }
    return best;
}

struct CurlUrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};

void report(const char* what, const Run& ours, const Run& curl, std::size_t total) {
    // Rates count every URL tried, refused ones included: 60000 tries in 0.05 s give 1200000
    // URLs/s.
    const double ours_rate = static_cast<double>(total) / ours.seconds;
    const double curl_rate = static_cast<double>(total) / curl.seconds;
    std::printf("%s\n", what);
    std::printf("  ours    %12.0f URLs/s  (%zu of the list accepted, checksum %zu)\n", ours_rate,
                ours.parsed, ours.checksum);
    std::printf("  libcurl %12.0f URLs/s  (%zu of the list accepted, checksum %zu)\n", curl_rate,
                curl.parsed, curl.checksum);
    std::printf("  ratio ours/libcurl: %.2f\n", ours_rate / curl_rate);
}

} // namespace

int main(int argc, char** argv) {
    using zelqa::base::Url;
    const std::size_t count = 3000;
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::vector<std::string> urls = fixed_url_list(count);
    const std::size_t total = count * static_cast<std::size_t>(rounds);
    std::printf("%zu URLs x %d rounds, fastest of 7 turns each; %s\n", count, rounds,
                curl_version());

    // One handle serves every libcurl call, so creating and freeing it is not part of the timing.
    const std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
    // Lets libcurl accept schemes its build has no support for, as may be the case for wss;
    // without it those URLs could be refused and the two sides would do unequal work.
    static constexpr unsigned curl_flags = CURLU_NON_SUPPORT_SCHEME;

    // Warm both up once (ICU's data, allocator pools) before timing.
    for (const std::string& url : urls) {
        (void)Url::parse(url);
        curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), curl_flags);
    }

    const auto [ours_parse, curl_parse] = timed_in_turns(
        urls, rounds,
        [](const std::string& url, Run& run) {
            if (const auto parsed = Url::parse(url)) {
                run.parsed += 1;
                run.checksum += parsed->pathname().size();
            }
        },
        [&handle](const std::string& url, Run& run) {
            // libcurl splits and checks the URL while setting it, so nothing needs to be read back
            // here, and its checksum stays 0 in this pass.
            if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), curl_flags) == CURLUE_OK)
                run.parsed += 1;
        });
    report("parse", ours_parse, curl_parse, total);

    const auto [ours_round, curl_round] = timed_in_turns(
        urls, rounds,
        [](const std::string& url, Run& run) {
            if (const auto parsed = Url::parse(url)) {
                run.parsed += 1;
                run.checksum += parsed->href().size();
            }
        },
        [&handle](const std::string& url, Run& run) {
            // Leaves before reading back, so a refused URL adds nothing and whatever the handle
            // held earlier is not counted in its place.
            if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), curl_flags) != CURLUE_OK)
                return;
            // Null until curl_url_get hands over a string that the caller must release. curl_free
            // accepts null, so the one call below serves both outcomes; the length is taken before
            // it.
            char* text = nullptr;
            if (curl_url_get(handle.get(), CURLUPART_URL, &text, 0) == CURLUE_OK) {
                run.parsed += 1;
                run.checksum += std::string_view(text).size();
            }
            curl_free(text);
        });
    report("parse and serialise", ours_round, curl_round, total);
    return 0;
}
