/*
 * Turns typed or stored text into a URL of scheme, host and port, compares URLs by origin, and
 * keeps the current origin behind a lock. Text is trimmed, given a scheme if it has none, parsed,
 * checked and then rebuilt from the checked parts. Host comparisons share one helper that ignores
 * ASCII case. Readers of the shared origin get their own copy, so a later replacement does not
 * change what they hold.
 */
#include "origin.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace zelqa {

namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // The sizes must match first: std::equal reads as many characters from b as a has, and would
    // run past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// The UTF-8 forms of the Unicode White_Space characters.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",           "\n",           "\v",           "\f",           "\r",
    " ",            "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80",
    "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85",
    "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
    "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// Removes one table entry at a time, first from the front and then from the back, until none
// matches; entries are one to three bytes long. Text made only of white space ends up empty. The
// result is a view into the caller's bytes.
std::string_view trim_white_space(std::string_view text) {
    const auto strip_one = [&text](bool front) {
        for (const std::string_view space : WHITE_SPACE) {
            if (front ? text.starts_with(space) : text.ends_with(space)) {
                front ? text.remove_prefix(space.size()) : text.remove_suffix(space.size());
                return true;
            }
        }
        return false;
    };
    while (strip_one(true)) {
    }
    while (strip_one(false)) {
    }
    return text;
}

}  // namespace

std::optional<platform::Url> normalize_workspace_url(std::string_view text) {
    const std::string_view trimmed = trim_white_space(text);
    if (trimmed.empty()) return std::nullopt;
    // Only white space at the ends is forgiven; a control byte inside is refused.
    if (std::any_of(trimmed.begin(), trimmed.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return std::nullopt;
    }
    const std::string candidate =
        trimmed.find("://") != std::string_view::npos ? std::string(trimmed) : "https://" + std::string(trimmed);
    const auto url = platform::Url::parse(candidate);
    if (!url) return std::nullopt;
    if (!url->username().empty() || !url->password().empty() || url->query() || url->fragment()) return std::nullopt;
    const std::string host = url->hostname();
    if (!url->has_host() || host.empty() || is_shell_host(host)) return std::nullopt;
    // Plain http passes for loopback hosts only, and a scheme other than http or https is refused
    // even for those.
    if (url->scheme() != "https" && !(url->scheme() == "http" && is_loopback_host(host))) return std::nullopt;

    std::string rebuilt = url->scheme() + "://";
    std::transform(host.begin(), host.end(), std::back_inserter(rebuilt), ascii_lower);
    if (const auto port = url->port_number()) rebuilt += ":" + std::to_string(*port);
    return platform::Url::parse(rebuilt);
}

bool is_shell_host(std::string_view host) { return equals_ignoring_ascii_case(host, LOCAL_SHELL_HOST); }

bool is_loopback_host(std::string_view host) {
    return std::any_of(LOOPBACK_HOSTS.begin(), LOOPBACK_HOSTS.end(), [host](std::string_view loopback) {
        // The loopback names are lower case, so comparing ignoring case is comparing the
        // lower-cased host.
        return equals_ignoring_ascii_case(host, loopback);
    });
}

bool same_origin(const platform::Url& a, const platform::Url& b) {
    if (a.scheme() != b.scheme()) return false;
    if (!a.has_host() || !b.has_host()) return false;
    if (!equals_ignoring_ascii_case(a.hostname(), b.hostname())) return false;
    const auto effective_port = [](const platform::Url& url) {
        return url.port_number() ? url.port_number() : url.default_port();
    };
    return effective_port(a) == effective_port(b);
}

platform::Url default_origin() {
    auto origin = platform::Url::parse(DEFAULT_WORKSPACE_ORIGIN);
    if (!origin) {
        std::fputs("valid default Zelqa origin\n", stderr);
        std::abort();
    }
    return std::move(*origin);
}

std::string origin_text(const platform::Url& origin) {
    std::string text = origin.href();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

SharedOrigin::SharedOrigin(platform::Url origin) : cell_(std::make_shared<Cell>()) {
    cell_->value = std::move(origin);
}

platform::Url SharedOrigin::get() const {
    // The returned copy is made before the guard is destroyed, so a concurrent replace cannot
    // change the value halfway through.
    const std::lock_guard lock(cell_->mutex);
    return cell_->value;
}

void SharedOrigin::replace(platform::Url origin) {
    {
        const std::lock_guard lock(cell_->mutex);
        std::swap(cell_->value, origin);
    }
    // origin now holds the old value, freed here outside the lock.
}

platform::Url current_origin(const SharedOrigin* shared) { return shared != nullptr ? shared->get() : default_origin(); }

}  // namespace zelqa
