#include "base/net/http.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string_view>

#include "base/net/curl_handle.hpp"
#include "base/sys/os_error.hpp"

namespace zelqa::base {
namespace {

bool is_success(long status) { return status >= 200 && status <= 299; }

// One request: the handle, its header list and the error buffer live as long as the transfer.
struct Request {
    CurlEasy handle;
    CurlList headers;
    char error[CURL_ERROR_SIZE] = {};
};

std::expected<Request, std::string> prepare(const std::string& url, const HttpOptions& options) {
    Request request{make_curl_easy(), nullptr, {}};
    if (!request.handle) return std::unexpected("Could not create an HTTP request");
    CURL* h = request.handle.get();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, options.protocols.c_str());
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.protocols.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.max_redirects > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, options.max_redirects);
    if (options.total_timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout->count()));
    if (options.connect_timeout)
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout->count()));
    if (options.stall_timeout) {
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout->count()));
    }
    if (!options.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    for (const auto& header : options.headers) {
        curl_slist* grown = curl_slist_append(request.headers.get(), header.c_str());
        if (grown == nullptr) return std::unexpected("Could not create an HTTP request");
        (void)request.headers.release();
        request.headers.reset(grown);
    }
    if (request.headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, request.headers.get());
    return request;
}

std::string failure_text(const Request& request, CURLcode code, const HttpOptions& options) {
    // libcurl words a refused redirect as if support were missing; say what the rule is instead.
    if (code == CURLE_UNSUPPORTED_PROTOCOL) return "Address refused: only " + options.protocols + " may be used";
    return request.error[0] != '\0' ? std::string(request.error) : std::string(curl_easy_strerror(code));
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

// The Content-Length of the response being received, when it declares one. Read from the header itself:
// libcurl reports no length for a chunked body, and lets such a body run past the length declared beside it.
std::optional<std::uint64_t> declared_length(CURL* h) {
    curl_header* header = nullptr;
    if (curl_easy_header(h, "Content-Length", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return std::nullopt;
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
    std::optional<std::uint64_t> past_declared = std::nullopt;  // the declared length the body ran past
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
    for (std::size_t done = 0; done < n;) {
        ssize_t w = ::write(sink->fd, data + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            sink->write_errno = errno;
            return 0;
        }
        done += static_cast<std::size_t>(w);
    }
    sink->written += n;
    return n;
}

}  // namespace

std::expected<HttpResponse, std::string> http_get_to_string(const std::string& url, const HttpOptions& options,
                                                            std::size_t max_body_bytes) {
    auto request = prepare(url, options);
    if (!request) return std::unexpected(request.error());
    CURL* h = request->handle.get();
    HttpResponse response;
    StringSink sink{&response.body, max_body_bytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_to_string);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, request->error);
    CURLcode code = curl_easy_perform(h);
    if (sink.too_large) return std::unexpected("Response is larger than " + std::to_string(max_body_bytes) + " bytes");
    if (code != CURLE_OK) return std::unexpected(failure_text(*request, code, options));
    response.status = response_status(h);
    return response;
}

std::expected<HttpDownload, std::string> http_download_to_file(const std::string& url, const HttpOptions& options,
                                                               int fd, std::uint64_t max_bytes) {
    auto request = prepare(url, options);
    if (!request) return std::unexpected(request.error());
    CURL* h = request->handle.get();
    FileSink sink{h, fd, max_bytes};
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, write_to_file);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, request->error);
    CURLcode code = curl_easy_perform(h);
    if (sink.rejected_status) return HttpDownload{response_status(h), 0};
    if (sink.too_large) return std::unexpected("Download is larger than " + std::to_string(max_bytes) + " bytes");
    if (sink.past_declared)
        return std::unexpected("Download is longer than its declared " + std::to_string(*sink.past_declared) + " bytes");
    if (sink.write_errno != 0) return std::unexpected("Could not write the download: " + os_error_text(sink.write_errno));
    if (code != CURLE_OK) return std::unexpected(failure_text(*request, code, options));
    return HttpDownload{response_status(h), sink.written};
}

}  // namespace zelqa::base
