#include "base/net/http.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "base/net/curl_handle.hpp"
#include "base/sys/file_io.hpp"
#include "base/sys/os_error.hpp"
#include "base/text/ascii_case.hpp"
#include "base/text/ascii_text.hpp"

namespace zelqa::base {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

// One request: the handle, its header list and the error buffer live as long as the transfer.
struct Request {
    CurlEasy handle;
    CurlList headers;
    char error[CURL_ERROR_SIZE] = {};
};

// The client's own description of `code`, or the fuller one it wrote into `error_buffer`, on one
// line.
std::string describe(CURLcode code, const char* error_buffer) {
    std::string text = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
    std::ranges::replace(text, '\n', ' ');
    std::ranges::replace(text, '\r', ' ');
    return std::string(trim_ascii_white_space(text));
}

HttpFailure client_failure(CURLcode code) { return {HttpFailureKind::CLIENT, describe(code, "")}; }

// Sets options one after the other and keeps the first failure; the ones after it are skipped.
// Every request function sets its options through one of these and checks it before the transfer.
class OptionSetter {
public:
    explicit OptionSetter(CURL* handle) : handle_(handle) {}
    template <typename Value>
    void operator()(CURLoption option, Value value) {
        if (result_ == CURLE_OK) result_ = curl_easy_setopt(handle_, option, value);
    }
    // The client failure for the first option that could not be set, if any.
    [[nodiscard]] std::optional<HttpFailure> failure() const {
        if (result_ == CURLE_OK) return std::nullopt;
        return client_failure(result_);
    }

private:
    CURL* handle_;
    CURLcode result_ = CURLE_OK;
};

// A client failure when the handle or one of its options could not be set up.
std::expected<Request, HttpFailure> prepare(const std::string& url, const HttpOptions& options) {
    Request request{make_curl_easy(), nullptr, {}};
    if (!request.handle) return std::unexpected(client_failure(CURLE_FAILED_INIT));
    OptionSetter set(request.handle.get());
    set(CURLOPT_URL, url.c_str());
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
    set(CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
    set(CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
    set(CURLOPT_MAXREDIRS, options.max_redirects);
    if (options.total_timeout)
        set(CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
    if (options.connect_timeout)
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
    if (options.stall_timeout) {
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout->count()));
    }
    if (!options.user_agent.empty()) set(CURLOPT_USERAGENT, options.user_agent.c_str());
    for (const auto& header : options.headers) {
        curl_slist* grown = curl_slist_append(request.headers.get(), header.c_str());
        if (grown == nullptr) return std::unexpected(client_failure(CURLE_OUT_OF_MEMORY));
        (void)request.headers.release();
        request.headers.reset(grown);
    }
    if (request.headers) set(CURLOPT_HTTPHEADER, request.headers.get());
    if (auto failed = set.failure()) return std::unexpected(*failed);
    return request;
}

long response_status(CURL* h) {
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

struct StringSink {
    std::string* body;
    std::size_t limit;
    bool too_large = false;
};

std::size_t write_to_string(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<StringSink*>(user);
    std::size_t n = size * count;
    if (sink->body->size() + n > sink->limit) {
        sink->too_large = true;
        return 0;
    }
    sink->body->append(data, n);
    return n;
}

// The Content-Length of the response being received, when it declares one. Read from the header
// itself: libcurl reports no length for a chunked body, and lets such a body run past the length
// declared beside it.
std::optional<std::uint64_t> declared_length(CURL* h) {
    curl_header* header = nullptr;
    if (curl_easy_header(h, "Content-Length", 0, CURLH_HEADER, -1, &header) != CURLHE_OK)
        return std::nullopt;
    const std::string_view value = header->value;
    std::uint64_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error != std::errc{} || end != value.data() + value.size()) return std::nullopt;
    return length;
}

struct FileSink {
    CURL* handle;
    int fd;
    std::uint64_t max_bytes;
    std::uint64_t written = 0;
    bool rejected_status = false;
    bool too_large = false;
    std::optional<std::uint64_t> past_declared =
        std::nullopt; // the declared length the body ran past
    int write_errno = 0;
};

std::size_t write_to_file(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<FileSink*>(user);
    if (!is_success(response_status(sink->handle))) {
        sink->rejected_status = true;
        return 0;
    }
    std::size_t n = size * count;
    const std::optional<std::uint64_t> declared = declared_length(sink->handle);
    // A declared length over the bound is refused before its first byte is written.
    if ((declared && *declared > sink->max_bytes) || n > sink->max_bytes - sink->written) {
        sink->too_large = true;
        return 0;
    }
    if (declared && n > *declared - sink->written) {
        sink->past_declared = declared;
        return 0;
    }
    if (auto written = write_all(sink->fd, std::string_view(data, n)); !written) {
        sink->write_errno = written.error();
        return 0;
    }
    sink->written += n;
    return n;
}

// Watches the response heads as the client delivers them and stops the transfer as soon as the head
// of the final response is complete.
struct HeadWatch {
    long status = 0;
    bool location_seen = false;
    bool final_head_complete = false;
};

std::size_t watch_head(char* data, std::size_t size, std::size_t count, void* user) {
    auto& watch = *static_cast<HeadWatch*>(user);
    const std::size_t length = size * count;
    const std::string_view line(data, length);
    if (line.starts_with("HTTP/")) {
        // Status line "HTTP/x[.y] NNN [phrase]" opens a new head.
        const auto space = line.find(' ');
        watch.status =
            space == std::string_view::npos ? 0 : std::strtol(line.data() + space + 1, nullptr, 10);
        watch.location_seen = false;
        return length;
    }
    if (trim_ascii_white_space(line).empty()) {
        const bool informational = watch.status >= 100 && watch.status < 200;
        const bool followed = watch.status >= 300 && watch.status < 400 && watch.location_seen;
        if (informational || followed) return length;
        watch.final_head_complete = true;
        return 0; // ends the transfer here; the failure this reports is ours and is ignored
    }
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && ascii_equal_ci(line.substr(0, colon), "location") &&
        !trim_ascii_white_space(line.substr(colon + 1)).empty()) {
        watch.location_seen = true;
    }
    return length;
}

std::size_t refuse_body(char*, std::size_t, std::size_t, void* user) {
    // Only reached when a head ended unseen; body bytes mean the final head is in all the same.
    static_cast<HeadWatch*>(user)->final_head_complete = true;
    return 0;
}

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
    case CURLE_SSL_CLIENTCERT: return true;
    default: return false;
    }
}

// A transfer that ended in `code`, sorted, with its description.
HttpFailure transfer_failure(const Request& request, CURLcode code, const HttpOptions& options) {
    // libcurl words a refused address (at first or on a redirect) as if support were missing; say
    // what the rule is instead.
    std::string text = code == CURLE_UNSUPPORTED_PROTOCOL
                           ? "Address refused: only " + options.protocols + " may be used"
                           : describe(code, request.error);
    long os_errno = 0;
    curl_easy_getinfo(request.handle.get(), CURLINFO_OS_ERRNO, &os_errno);
    if (code == CURLE_OPERATION_TIMEDOUT || os_errno == ETIMEDOUT)
        return {HttpFailureKind::TIMED_OUT, std::move(text)};
    if (is_connection_setup_failure(code)) return {HttpFailureKind::CONNECTION, std::move(text)};
    return {HttpFailureKind::OTHER, std::move(text)};
}

} // namespace

std::expected<HttpHead, HttpFailure> http_get_head(const std::string& url,
                                                   const HttpOptions& options) {
    auto request = prepare(url, options);
    if (!request) return std::unexpected(request.error());
    CURL* h = request->handle.get();
    HeadWatch watch;
    OptionSetter set(h);
    set(CURLOPT_ERRORBUFFER, request->error);
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L); // a proxy's CONNECT reply is not the server's head
    set(CURLOPT_HEADERFUNCTION, &watch_head);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&watch));
    set(CURLOPT_WRITEFUNCTION, &refuse_body);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&watch));
    if (auto failed = set.failure()) return std::unexpected(*failed);
    const CURLcode code = curl_easy_perform(h);
    if (!watch.final_head_complete && code != CURLE_OK)
        return std::unexpected(transfer_failure(*request, code, options));
    HttpHead head{response_status(h), {}};
    const char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr)
        head.final_url = effective;
    return head;
}

std::expected<HttpResponse, HttpFailure> http_get_to_string(const std::string& url,
                                                            const HttpOptions& options,
                                                            std::size_t max_body_bytes) {
    auto request = prepare(url, options);
    if (!request) return std::unexpected(request.error());
    CURL* h = request->handle.get();
    HttpResponse response;
    StringSink sink{&response.body, max_body_bytes};
    OptionSetter set(h);
    set(CURLOPT_ERRORBUFFER, request->error);
    set(CURLOPT_WRITEFUNCTION, &write_to_string);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    if (auto failed = set.failure()) return std::unexpected(*failed);
    CURLcode code = curl_easy_perform(h);
    if (sink.too_large)
        return std::unexpected(
            HttpFailure{HttpFailureKind::OTHER,
                        "Response is larger than " + std::to_string(max_body_bytes) + " bytes"});
    if (code != CURLE_OK) return std::unexpected(transfer_failure(*request, code, options));
    response.status = response_status(h);
    return response;
}

std::expected<HttpDownload, HttpFailure> http_download_to_file(const std::string& url,
                                                               const HttpOptions& options, int fd,
                                                               std::uint64_t max_bytes) {
    auto request = prepare(url, options);
    if (!request) return std::unexpected(request.error());
    CURL* h = request->handle.get();
    FileSink sink{h, fd, max_bytes};
    OptionSetter set(h);
    set(CURLOPT_ERRORBUFFER, request->error);
    set(CURLOPT_WRITEFUNCTION, &write_to_file);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    if (auto failed = set.failure()) return std::unexpected(*failed);
    CURLcode code = curl_easy_perform(h);
    if (sink.rejected_status) return HttpDownload{response_status(h), 0};
    const auto refused = [](std::string text) {
        return std::unexpected(HttpFailure{HttpFailureKind::OTHER, std::move(text)});
    };
    if (sink.too_large)
        return refused("Download is larger than " + std::to_string(max_bytes) + " bytes");
    if (sink.past_declared)
        return refused("Download is longer than its declared " +
                       std::to_string(*sink.past_declared) + " bytes");
    if (sink.write_errno != 0)
        return refused("Could not write the download: " + os_error_text(sink.write_errno));
    if (code != CURLE_OK) return std::unexpected(transfer_failure(*request, code, options));
    return HttpDownload{response_status(h), sink.written};
}

} // namespace zelqa::base
