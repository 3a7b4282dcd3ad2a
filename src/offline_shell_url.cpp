#include "offline_shell_url.hpp"

#include <utility>
#include <vector>

#include "platform/fatal.hpp"

namespace zelqa {

platform::Url offline_shell_url(ShellMode mode, const std::optional<std::string>& reason) {
    auto url = platform::Url::parse(LOCAL_SHELL_URL);
    if (!url) {
        platform::fatal("valid local shell URL");
    }
    std::vector<std::pair<std::string, std::string>> pairs;
    if (mode == ShellMode::Settings) {
        pairs.emplace_back("settings", "1");
    }
    if (reason) {
        pairs.emplace_back("reason", *reason);
    }
    // The serialiser's output needs no further escaping, so setting it as the query keeps it as is.
    if (!pairs.empty() && !url->set_search(platform::form_urlencoded_serialize(pairs))) {
        platform::fatal("valid local shell URL");
    }
    return *std::move(url);
}

}  // namespace zelqa
