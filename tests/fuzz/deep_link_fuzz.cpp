// Feeds arbitrary text to the deep-link router as a link and as an event payload. Whatever it
// accepts must stay on the workspace origin with a rooted path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/links/link_rules.hpp"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void route(const zelqa::base::Url& origin, const std::string& origin_prefix,
           const zelqa::base::Url& link) {
    auto target = zelqa::app::deep_link_target(origin, link);
    if (!target) return;
    const std::string href = target->href();
    check(href.starts_with(origin_prefix));
    check(target->pathname().starts_with('/') && !target->pathname().starts_with("//"));
    check(zelqa::app::has_app_scheme(link));
    // The target reads back as itself.
    auto again = zelqa::base::Url::parse(href);
    check(again && again->href() == href);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto https_origin = *zelqa::base::Url::parse("https://app.zelqa.ai/");
    static const auto loopback_origin = *zelqa::base::Url::parse("http://127.0.0.1:8080/");
    const std::string text(reinterpret_cast<const char*>(data), size);

    // The raw text as a link, and the same text behind the scheme so that the rules are reached
    // often.
    for (const std::string& candidate : {text, "zelqa://" + text, "zelqa://open/" + text}) {
        if (auto link = zelqa::base::Url::parse(candidate)) {
            route(https_origin, "https://app.zelqa.ai/", *link);
            route(loopback_origin, "http://127.0.0.1:8080/", *link);
        }
    }
    if (auto links = zelqa::app::parse_deep_link_payload(text)) {
        auto target = zelqa::app::first_deep_link_target(https_origin, *links);
        if (target) check(target->href().starts_with("https://app.zelqa.ai/"));
    }
    return 0;
}
