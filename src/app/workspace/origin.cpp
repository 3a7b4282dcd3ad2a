/*
 * Turns typed text into a workspace origin and compares and prints such origins. Input is trimmed,
 * given a scheme if it has none, parsed and checked, then rebuilt from scheme, host and port
 * alone, so a typed path does not survive. Each refusal gives the same text, whatever the cause.
 */
#include "app/workspace/origin.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "base/sys/fatal.hpp"
#include "base/text/ascii_case.hpp"
#include "base/text/unicode_text.hpp"

namespace zelqa::app {
namespace {

std::optional<std::uint16_t> effective_port(const base::Url& url) {
    if (auto port = url.port_number()) return port;
    const std::string& scheme = url.scheme();
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

constexpr std::string_view REFUSED = "not a workspace origin";

} // namespace

std::expected<base::Url, std::string> normalize_workspace_url(std::string_view text) {
    const std::string_view trimmed = base::trim_unicode_white_space(text);
    if (trimmed.empty()) return std::unexpected(std::string(REFUSED));
    // Controls inside the text are refused rather than silently dropped by the parser.
    if (std::ranges::any_of(trimmed, [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte < 0x20 || byte == 0x7F;
        })) {
        return std::unexpected(std::string(REFUSED));
    }

    const std::string candidate = trimmed.find("://") != std::string_view::npos
                                      ? std::string(trimmed)
                                      : "https://" + std::string(trimmed);
    const auto parsed = base::Url::parse(candidate);
    if (!parsed) return std::unexpected(std::string(REFUSED));

    const std::string host = parsed->hostname();
    // User info, a query or a fragment refuses the address, whereas a path is merely dropped in
    // the rebuild below.
    if (!parsed->username().empty() || !parsed->password().empty() || parsed->query() ||
        parsed->fragment() || !parsed->has_host() || host.empty() || is_shell_host(host)) {
        return std::unexpected(std::string(REFUSED));
    }
    const std::string& scheme = parsed->scheme();
    if (!(scheme == "https" || (scheme == "http" && is_loopback_host(host)))) {
        return std::unexpected(std::string(REFUSED));
    }

    // Only scheme, host and port are carried over.
    std::string rebuilt = scheme + "://" + base::ascii_lowercase(host);
    if (auto port = parsed->port_number()) rebuilt += ":" + std::to_string(*port);
    auto origin = base::Url::parse(rebuilt);
    if (!origin) return std::unexpected(std::string(REFUSED));
    return *std::move(origin);
}

bool is_shell_host(std::string_view host) { return base::ascii_equal_ci(host, LOCAL_SHELL_HOST); }

bool is_loopback_host(std::string_view host) {
    // The table is in lower case, so the host is folded before the exact comparison.
    const std::string lowered = base::ascii_lowercase(host);
    return std::ranges::find(LOOPBACK_HOSTS, std::string_view(lowered)) != LOOPBACK_HOSTS.end();
}

// URLs without a host never match, not even one compared with itself. Schemes must be equal, so
// http and https on the same host and port differ.
bool same_origin(const base::Url& a, const base::Url& b) {
    if (a.scheme() != b.scheme()) return false;
    if (!a.has_host() || !b.has_host()) return false;
    if (!base::ascii_equal_ci(a.hostname(), b.hostname())) return false;
    return effective_port(a) == effective_port(b);
}

base::Url default_origin() {
    auto parsed = base::Url::parse(DEFAULT_WORKSPACE_ORIGIN);
    if (!parsed) base::fatal("valid default Zelqa origin");
    return *std::move(parsed);
}

std::string origin_text(const base::Url& origin) {
    std::string text = origin.href();
    while (text.ends_with('/')) text.pop_back();
    return text;
}

} // namespace zelqa::app
