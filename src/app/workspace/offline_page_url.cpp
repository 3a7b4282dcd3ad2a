/*
 * Builds the offline page's address by collecting the query pairs in a fixed order and serialising
 * them in one go.
 */
#include "app/workspace/offline_page_url.hpp"

#include <utility>
#include <vector>

#include "base/sys/fatal.hpp"

namespace zelqa::app {

base::Url offline_shell_url(OfflinePageMode mode, const std::optional<std::string>& reason,
                            FirstCheck first_check) {
    auto url = base::Url::parse(LOCAL_SHELL_URL);
    if (!url) {
        base::fatal("valid local shell URL");
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (mode == OfflinePageMode::Settings) {
        pairs.emplace_back("settings", "1");
    }
    // A present but empty reason still adds its pair; only an absent one leaves it out.
    if (reason) {
        pairs.emplace_back("reason", *reason);
    }
    // AtOnce adds no pair. Normal mode with the reason "Timed out" and AfterCountdown gives the
    // query "reason=Timed+out&wait=1".
    if (first_check == FirstCheck::AfterCountdown) pairs.emplace_back("wait", "1");
    if (first_check == FirstCheck::Paused) pairs.emplace_back("paused", "1");
    // The serialiser's output needs no further escaping, so setting it as the query keeps it as is.
    if (!pairs.empty() && !url->set_search(base::form_urlencoded_serialize(pairs))) {
        base::fatal("valid local shell URL");
    }
    return *std::move(url);
}

} // namespace zelqa::app
