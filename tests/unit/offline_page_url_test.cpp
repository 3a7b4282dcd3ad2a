#include "app/workspace/offline_page_url.hpp"

#include <gtest/gtest.h>

namespace zelqa::app {
namespace {

TEST(OfflineShellUrlTest, QueryHoldsTheAskedPairsInOrder) {
    struct Case {
        ShellMode mode;
        std::optional<std::string> reason;
        const char* href;
    } const cases[] = {
        {ShellMode::Normal, std::nullopt, "zelqa-shell://localhost/index.html"},
        {ShellMode::Settings, std::nullopt, "zelqa-shell://localhost/index.html?settings=1"},
        {ShellMode::Normal, "Connection timed out", "zelqa-shell://localhost/index.html?reason=Connection+timed+out"},
        {ShellMode::Settings, "unreachable", "zelqa-shell://localhost/index.html?settings=1&reason=unreachable"},
        {ShellMode::Normal, "Workspace server returned HTTP 503",
         "zelqa-shell://localhost/index.html?reason=Workspace+server+returned+HTTP+503"},
        {ShellMode::Normal, "Network check failed: Maximum (5) redirects followed",
         "zelqa-shell://localhost/index.html?reason=Network+check+failed%3A+Maximum+%285%29+redirects+followed"},
        // Kept as they are: letters, digits and * - . _; everything else as UTF-8 percent-escapes.
        {ShellMode::Normal, "a*b-c.d_e~f!g'h&i=j+k/l?m#n%o",
         "zelqa-shell://localhost/index.html?reason=a*b-c.d_e%7Ef%21g%27h%26i%3Dj%2Bk%2Fl%3Fm%23n%25o"},
        {ShellMode::Normal, "Café ☕", "zelqa-shell://localhost/index.html?reason=Caf%C3%A9+%E2%98%95"},
        // An empty reason is still a pair.
        {ShellMode::Normal, "", "zelqa-shell://localhost/index.html?reason="},
    };
    for (const auto& [mode, reason, href] : cases) {
        const auto url = offline_shell_url(mode, reason);
        EXPECT_EQ(url.href(), href) << reason.value_or("(none)");
        EXPECT_EQ(url.pathname(), "/index.html");
        EXPECT_EQ(url.origin(), "null") << "non-special schemes have an opaque origin";
    }
}

TEST(OfflineShellUrlTest, NoPairsMeansNoQueryAtAll) {
    const auto url = offline_shell_url(ShellMode::Normal, std::nullopt);
    EXPECT_EQ(url.search(), "");
    EXPECT_FALSE(url.query().has_value());
    EXPECT_EQ(url.href(), LOCAL_SHELL_URL);
}

}  // namespace
}  // namespace zelqa::app
