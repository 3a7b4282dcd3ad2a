// The access check and the in-app test over arbitrary addresses. Input: a page or target address,
// optionally followed by a line feed and a workspace origin text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/window/navigation.hpp"
#include "app/workspace/origin.hpp"
#include "base/url/url.hpp"
#include "config/access_policy.hpp"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

const zelqa::config::AccessPolicy& policy() {
    static const zelqa::config::AccessPolicy built = zelqa::config::build_access_policy();
    return built;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const auto line_end = input.find('\n');
    const std::string_view address = input.substr(0, line_end);
    const std::string_view origin_text =
        line_end == std::string_view::npos ? "" : input.substr(line_end + 1);

    // The access check: no http or https page ever passes, and component commands never pass.
    const auto page = zelqa::base::Url::parse(address);
    const bool web_page = page && (page->scheme() == "http" || page->scheme() == "https");
    for (std::string_view command :
         {"probe_workspace_url", "plugin:window|is_maximized", "plugin:opener|open_url"}) {
        const auto refusal =
            zelqa::config::check_access(policy(), command, address, "main", "main");
        if (web_page || command == "plugin:opener|open_url") require(refusal.has_value());
        if (refusal) require(*refusal == "Command " + std::string(command) + " not allowed by ACL");
    }
    if (zelqa::config::is_local_page(address)) require(page && page->scheme() == "zelqa-shell");

    // The in-app test against the given origin, else the default one.
    auto origin = zelqa::base::Url::parse(origin_text);
    if (!origin) origin = zelqa::app::default_origin();
    if (page) {
        const bool allowed = zelqa::app::is_allowed_in_app(*page, *origin);
        if (allowed) {
            const bool web = page->scheme() == "http" || page->scheme() == "https";
            require(page->href() == "about:blank" || page->scheme() == "zelqa-shell" || web);
            if (web && !zelqa::app::is_shell_host(page->hostname())) {
                require(zelqa::app::same_origin(*page, *origin));
                require(!page->pathname().starts_with(zelqa::app::OAUTH_PATH_PREFIX));
                require(page->scheme() == "https" ||
                        zelqa::app::is_loopback_host(page->hostname()));
            }
        }
        if (zelqa::app::is_external_web_url(*page)) {
            require(page->scheme() == "http" || page->scheme() == "https");
            require(page->username().empty() && page->password().empty());
        }
    }

    // The policies as the window shell calls them with text.
    const zelqa::app::SharedOrigin shared(*origin);
    const auto navigation = zelqa::app::decide_navigation(address, shared);
    if (navigation.action == zelqa::app::NavigationAction::CancelAndOpenInBrowser) {
        const auto opened = zelqa::base::Url::parse(navigation.url);
        require(opened && opened->scheme() == "https" && zelqa::app::is_external_web_url(*opened));
    }
    const auto new_window = zelqa::app::decide_new_window(address, shared);
    if (new_window.action == zelqa::app::NewWindowAction::DenyAndOpenInBrowser) {
        const auto opened = zelqa::base::Url::parse(new_window.url);
        require(opened && zelqa::app::is_external_web_url(*opened));
    }
    return 0;
}
