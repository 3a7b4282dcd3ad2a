#include "app/workspace/probe.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <nlohmann/json.hpp>

#include "base/net/curl_handle.hpp"

namespace zelqa::app {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(), ascii_lower);
    return out;
}

std::string_view trim_http_whitespace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Watches the response heads as the client delivers them and stops the transfer as soon as the
// head of the final response is complete, so that no body is ever waited for or read. Heads of
// redirects that the client follows itself (a 3xx with a Location) and of 1xx responses pass.
struct HeadWatch {
    long status = 0;
    bool location_seen = false;
    bool final_head_complete = false;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& watch = *static_cast<HeadWatch*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // Status line "HTTP/x[.y] NNN [phrase]" opens a new head.
        const auto space = line.find(' ');
        watch.status = space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
        watch.location_seen = false;
        return length;
    }
    if (trim_http_whitespace(line).empty()) {
        const bool informational = watch.status >= 100 && watch.status < 200;
        const bool followed = watch.status >= 300 && watch.status < 400 && watch.location_seen;
        if (informational || followed) {
            return length;
        }
        watch.final_head_complete = true;
        return 0;  // ends the transfer here; the failure this reports is ours and is ignored
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && ascii_lowercase(line.substr(0, colon)) == "location" &&
        !trim_http_whitespace(line.substr(colon + 1)).empty()) {
        watch.location_seen = true;
    }
    return length;
}

std::size_t on_body(char*, std::size_t, std::size_t, void* user) {
    // Only reached when a head ended unseen; body bytes mean the final head is in all the same.
    static_cast<HeadWatch*>(user)->final_head_complete = true;
    return 0;
}

// Failures that happen before the server can answer: resolution, TCP, proxy, TLS and certificates.
bool is_connection_setup_failure(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CLIENTCERT:
        return true;
    default:
        return false;
    }
}

// The client's own one-line description: the detailed message when it left one.
std::string describe_failure(CURLcode code, const char* error_buffer) {
    std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    std::ranges::replace(text, '\n', ' ');
    std::ranges::replace(text, '\r', ' ');
    return std::string(trim_http_whitespace(text));
}

ProbeResult unreachable(std::optional<std::uint16_t> status, std::string reason) {
    return ProbeResult{.reachable = false, .status = status, .reason = std::move(reason)};
}

ProbeResult classify_failure(CURL* handle, CURLcode code, const char* error_buffer) {
    long os_errno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
    if (code == CURLE_OPERATION_TIMEDOUT || os_errno == ETIMEDOUT) {
        return unreachable(std::nullopt, "Connection timed out");
    }
    if (is_connection_setup_failure(code)) {
        return unreachable(std::nullopt, "Unable to connect to workspace server");
    }
    return unreachable(std::nullopt, "Network check failed: " + describe_failure(code, error_buffer));
}

ProbeResult classify_response(CURL* handle, const base::Url& origin) {
    long code = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
    const auto status = static_cast<std::uint16_t>(std::clamp(code, 0L, 65535L));

    const char* effective = nullptr;
    curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
    std::string final_host;
    if (effective != nullptr) {
        if (const auto final_url = base::Url::parse(effective)) {
            final_host = final_url->hostname();
        }
    }
    if (!is_same_host_or_subdomain(final_host, origin.hostname())) {
        return unreachable(status, "Captive portal or unexpected network redirect detected");
    }
    if (status >= PROBE_SERVER_ERROR_STATUS) {
        return unreachable(status, "Workspace server returned HTTP " + std::to_string(status));
    }
    return ProbeResult{.reachable = true, .status = status, .reason = std::nullopt};
}

}  // namespace

bool is_same_host_or_subdomain(std::string_view final_host, std::string_view requested_host) {
    const std::string final_folded = ascii_lowercase(final_host);
    const std::string requested_folded = ascii_lowercase(requested_host);
    return final_folded == requested_folded || final_folded.ends_with("." + requested_folded);
}

ProbeResult probe_workspace(const base::Url& origin, std::chrono::milliseconds timeout) {
    // The shared handle set-up: global init once, no signals, SSL_CERT_FILE, proxy from the environment.
    base::CurlEasy handle = base::make_curl_easy();
    if (!handle) {
        return unreachable(std::nullopt, std::string("HTTP client error: ") + curl_easy_strerror(CURLE_FAILED_INIT));
    }
    CURL* const h = handle.get();
    HeadWatch watch;
    char error_buffer[CURL_ERROR_SIZE] = {};
    // A zero limit would mean "no limit" to the client.
    const long limit_ms = std::max<long>(1, static_cast<long>(timeout.count()));

    // Everything not set here stays at the client's defaults: certificate verification against
    // the system store and proxy settings from the environment.
    CURLcode setup = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (setup == CURLE_OK) {
            setup = curl_easy_setopt(h, option, value);
        }
    };
    set(CURLOPT_ERRORBUFFER, error_buffer);
    set(CURLOPT_USERAGENT, PROBE_USER_AGENT.data());  // a literal, so terminated
    set(CURLOPT_TIMEOUT_MS, limit_ms);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, PROBE_MAX_REDIRECTS);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's CONNECT reply is not the server's head
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&watch));
    set(CURLOPT_WRITEFUNCTION, &on_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&watch));
    base::CurlList headers(curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (!headers && setup == CURLE_OK) {
        setup = CURLE_OUT_OF_MEMORY;
    }
    set(CURLOPT_HTTPHEADER, headers.get());
    if (setup != CURLE_OK) {
        return unreachable(std::nullopt, std::string("HTTP client error: ") + curl_easy_strerror(setup));
    }

    const std::string address = origin.href();
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_URL, address.c_str());
    const CURLcode outcome = setup == CURLE_OK ? curl_easy_perform(h) : setup;
    if (watch.final_head_complete || outcome == CURLE_OK) {
        return classify_response(h, origin);
    }
    return classify_failure(h, outcome, error_buffer);
}

std::string probe_result_to_json(ProbeResult result) {
    std::string out;
    out.reserve(128);
    out += "{\"reachable\":";
    out += result.reachable ? "true" : "false";
    out += ",\"status\":";
    out += result.status ? std::to_string(*result.status) : "null";
    out += ",\"reason\":";
    out += result.reason
               ? nlohmann::json(std::move(*result.reason)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
               : "null";
    out += '}';
    return out;
}

} // namespace zelqa::app
