// The URL parser on arbitrary bytes: it never crashes or leaks, and whatever it accepts
// serialises to an href that parses back to the same href. Input after a 0x01 byte is parsed
// against the part before it as base; input after a 0x02 byte is given to the setters.
#include "base/url/url.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

using zelqa::base::Url;

void fail(const char* what, const std::string& href, const std::string& other) {
    std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, href.c_str(), other.c_str());
    std::abort();
}

void check_round_trip(const Url& url) {
    const std::string href = url.href();
    const auto again = Url::parse(href);
    if (!again) fail("serialised URL does not parse", href, "");
    if (again->href() != href) fail("serialised URL parses to another href", href, again->href());
    // Every getter runs on every accepted URL.
    const std::string parts = url.origin() + url.protocol() + url.username() + url.password() +
                              url.host() + url.hostname() + url.port() + url.pathname() +
                              url.search() + url.hash();
    if (parts.size() > 16 * href.size() + 64) fail("components larger than the href", href, parts);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view main_part = input.substr(0, input.find('\x02'));
    const std::size_t base_end = main_part.find('\x01');

    std::optional<Url> url;
    if (base_end == std::string_view::npos) {
        url = Url::parse(main_part);
    } else if (const auto base = Url::parse(main_part.substr(0, base_end))) {
        check_round_trip(*base);
        url = Url::parse(main_part.substr(base_end + 1), &*base);
    }
    if (!url) return 0;
    check_round_trip(*url);

    if (main_part.size() < input.size()) {
        const std::string_view value = input.substr(main_part.size() + 1);
        Url with_path = *url;
        const Url before = with_path;
        if (!with_path.set_pathname(value) && !(with_path == before)) {
            fail("refused setter changed the URL", before.href(), with_path.href());
        }
        check_round_trip(with_path);
        Url with_query = *url;
        with_query.set_search(value);
        check_round_trip(with_query);
        Url with_fragment = *url;
        with_fragment.set_hash(value);
        check_round_trip(with_fragment);
    }
    return 0;
}
