/*
 * Asks the workspace origin for a response and sorts what comes back into reachable or a readable
 * reason. A request that fails outright is classified by its kind and carries no status. A
 * response is judged first by the host it finally came from and then by its status, so both paths
 * end in the same ProbeResult, which is written as JSON for the page.
 */
#include "app/workspace/probe.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "base/net/http.hpp"
#include "base/text/ascii_case.hpp"

namespace zelqa::app {
namespace {

ProbeResult unreachable(std::optional<std::uint16_t> status, std::string reason) {
    return ProbeResult{.reachable = false, .status = status, .reason = std::move(reason)};
}

ProbeResult classify_failure(const base::HttpFailure& failure) {
    switch (failure.kind) {
    case base::HttpFailureKind::CLIENT:
        return unreachable(std::nullopt, "HTTP client error: " + failure.text);
    case base::HttpFailureKind::TIMED_OUT: return unreachable(std::nullopt, "Connection timed out");
    case base::HttpFailureKind::CONNECTION:
        return unreachable(std::nullopt, "Unable to connect to workspace server");
    case base::HttpFailureKind::OTHER: break;
    }
    // OTHER lands here, as would a kind the switch does not list.
    return unreachable(std::nullopt, "Network check failed: " + failure.text);
}

ProbeResult classify_response(const base::HttpHead& head, const base::Url& origin) {
    // Clamped before the cast, which would otherwise wrap: 65536 would turn into 0.
    const auto status = static_cast<std::uint16_t>(std::clamp(head.status, 0L, 65535L));
    // Stays empty when the final address does not parse; an empty host does not match the origin's
    // host, so the response counts as a redirect elsewhere.
    std::string final_host;
    if (const auto final_url = base::Url::parse(head.final_url)) {
        final_host = final_url->hostname();
    }
    // Checked before the status, so a 200 from a foreign host is not taken for the workspace, and
    // a 503 from one is reported as a redirect.
    if (!is_same_host_or_subdomain(final_host, origin.hostname())) {
        return unreachable(status, "Captive portal or unexpected network redirect detected");
    }
    // Statuses below 500 count as reachable, including 401 and 404: the server answered, even if
    // it refused this request.
    if (status >= PROBE_SERVER_ERROR_STATUS) {
        return unreachable(status, "Workspace server returned HTTP " + std::to_string(status));
    }
    return ProbeResult{.reachable = true, .status = status, .reason = std::nullopt};
}

} // namespace

// The added dot keeps the match on label borders: for "app.example.com", "eu.app.example.com"
// passes and "myapp.example.com" does not. It works in one direction only, so the parent
// "example.com" fails as well.
bool is_same_host_or_subdomain(std::string_view final_host, std::string_view requested_host) {
    const std::string final_folded = base::ascii_lowercase(final_host);
    const std::string requested_folded = base::ascii_lowercase(requested_host);
    return final_folded == requested_folded || final_folded.ends_with("." + requested_folded);
}

ProbeResult probe_workspace(const base::Url& origin, std::chrono::milliseconds timeout) {
    // Everything else stays at the client's defaults: certificate verification against the system
    // store (or SSL_CERT_FILE) and proxy settings from the environment.
    base::HttpOptions options;
    // A zero limit would mean "no limit" to the client.
    options.total_timeout = std::max(std::chrono::milliseconds(1), timeout);
    // Redirects are followed up to this limit, which is why the final host has to be compared
    // afterwards.
    options.max_redirects = PROBE_MAX_REDIRECTS;
    options.user_agent = std::string(PROBE_USER_AGENT);
    options.headers = {"Cache-Control: no-cache"};
    const auto head = base::http_get_head(origin.href(), options);
    if (!head) {
        return classify_failure(head.error());
    }
    return classify_response(*head, origin);
}

std::string probe_result_to_json(ProbeResult result) {
    std::string out;
    out.reserve(128);
    out += "{\"reachable\":";
    out += result.reachable ? "true" : "false";
    out += ",\"status\":";
    out += result.status ? std::to_string(*result.status) : "null";
    out += ",\"reason\":";
    // The reason may hold text from the HTTP client, so it is escaped as a JSON string; the
    // replace handler substitutes invalid UTF-8, where the default one would throw.
    out += result.reason ? nlohmann::json(std::move(*result.reason))
                               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                         : "null";
    out += '}';
    return out;
}

} // namespace zelqa::app
