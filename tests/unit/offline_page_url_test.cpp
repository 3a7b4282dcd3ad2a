#include "app/workspace/offline_page_url.hpp"

#include <gtest/gtest.h>

namespace zelqa::app {
namespace {

TEST(OfflinePageUrlTest, QueryHoldsTheAskedPairsInOrder) {
    struct Case {
        OfflinePageMode mode;
        std::optional<std::string> reason;
        const char* href;
    } const cases[] = {
        {OfflinePageMode::Normal, std::nullopt, "zelqa-shell://localhost/index.html"},
        {OfflinePageMode::Settings, std::nullopt, "zelqa-shell://localhost/index.html?settings=1"},
        {OfflinePageMode::Normal, "Connection timed out",
         "zelqa-shell://localhost/index.html?reason=Connection+timed+out"},
        {OfflinePageMode::Settings, "unreachable",
         "zelqa-shell://localhost/index.html?settings=1&reason=unreachable"},
        {OfflinePageMode::Normal, "Workspace server returned HTTP 503",
         "zelqa-shell://localhost/index.html?reason=Workspace+server+returned+HTTP+503"},
        {OfflinePageMode::Normal, "Network check failed: Maximum (5) redirects followed",
         "zelqa-shell://localhost/"
         "index.html?reason=Network+check+failed%3A+Maximum+%285%29+redirects+followed"},
        // Kept as they are: letters, digits and * - . _; everything else as UTF-8 percent-escapes.
        {OfflinePageMode::Normal, "a*b-c.d_e~f!g'h&i=j+k/l?m#n%o",
         "zelqa-shell://localhost/"
         "index.html?reason=a*b-c.d_e%7Ef%21g%27h%26i%3Dj%2Bk%2Fl%3Fm%23n%25o"},
        {OfflinePageMode::Normal, "Café ☕",
         "zelqa-shell://localhost/index.html?reason=Caf%C3%A9+%E2%98%95"},
        // An empty reason is still a pair.
        {OfflinePageMode::Normal, "", "zelqa-shell://localhost/index.html?reason="},
    };
    for (const auto& [mode, reason, href] : cases) {
        const auto url = offline_shell_url(mode, reason);
        EXPECT_EQ(url.href(), href) << reason.value_or("(none)");
        EXPECT_EQ(url.pathname(), "/index.html");
        EXPECT_EQ(url.origin(), "null") << "non-special schemes have an opaque origin";
    }
}

TEST(OfflinePageUrlTest, FirstCheckPairComesLast) {
    struct Case {
        OfflinePageMode mode;
        std::optional<std::string> reason;
        FirstCheck first_check;
        const char* href;
    } const cases[] = {
        {OfflinePageMode::Normal, "cut short", FirstCheck::AfterCountdown,
         "zelqa-shell://localhost/index.html?reason=cut+short&wait=1"},
        {OfflinePageMode::Normal, "cut short", FirstCheck::Paused,
         "zelqa-shell://localhost/index.html?reason=cut+short&paused=1"},
        {OfflinePageMode::Normal, std::nullopt, FirstCheck::Paused,
         "zelqa-shell://localhost/index.html?paused=1"},
        {OfflinePageMode::Settings, "x", FirstCheck::Paused,
         "zelqa-shell://localhost/index.html?settings=1&reason=x&paused=1"},
        {OfflinePageMode::Normal, "x", FirstCheck::AtOnce,
         "zelqa-shell://localhost/index.html?reason=x"},
    };
    for (const auto& [mode, reason, first_check, href] : cases) {
        EXPECT_EQ(offline_shell_url(mode, reason, first_check).href(), href);
    }
}

TEST(OfflinePageUrlTest, NoPairsMeansNoQueryAtAll) {
    const auto url = offline_shell_url(OfflinePageMode::Normal, std::nullopt);
    EXPECT_EQ(url.search(), "");
    EXPECT_FALSE(url.query().has_value());
    EXPECT_EQ(url.href(), LOCAL_SHELL_URL);
}

} // namespace
} // namespace zelqa::app
