#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zelqa::base {

struct HttpOptions {
    std::optional<std::chrono::milliseconds> total_timeout; // limit on the whole request, when set
    std::optional<std::chrono::milliseconds> connect_timeout; // libcurl's default when unset
    // Gives up when fewer than one byte per second arrives for this long; a stall guard, not a
    // total limit.
    std::optional<std::chrono::seconds> stall_timeout;
    long max_redirects = 10; // 0 follows none
    std::string user_agent;
    std::vector<std::string> headers;     // "Name: value"
    std::string protocols = "http,https"; // allowed for the request and for every redirect
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

struct HttpHead {
    long status = 0;       // of the final response, after the redirects followed
    std::string final_url; // where that response came from
};

// Why a request got no response (or one the caller set a rule against), sorted so that a caller can
// tell the user what went wrong.
enum class HttpFailureKind {
    CLIENT,     // the client itself could not be set up
    TIMED_OUT,  // the time limit passed, or the connection timed out
    CONNECTION, // before the server could answer: resolution, TCP, proxy, TLS and certificates
    OTHER,      // anything else, such as too many redirects or a response that is not HTTP
};

struct HttpFailure {
    HttpFailureKind kind = HttpFailureKind::OTHER;
    std::string text; // a description on one line, in the client's own words where it has them
};

struct HttpDownload {
    long status = 0;
    std::uint64_t bytes =
        0; // written to the file; nothing is written for a status outside 200 to 299
};

// GET into memory; a body larger than max_body_bytes is a failure. Any status is a response.
[[nodiscard]] std::expected<HttpResponse, HttpFailure> http_get_to_string(
    const std::string& url, const HttpOptions& options, std::size_t max_body_bytes);

// GET that ends as soon as the head of the final response is in: heads of 1xx responses and of
// redirects the client follows (a 3xx with a Location) pass, and no byte of a body is waited for or
// read.
[[nodiscard]] std::expected<HttpHead, HttpFailure> http_get_head(const std::string& url,
                                                                 const HttpOptions& options);

// GET appended to the open file descriptor fd. A status outside 200 to 299 stops the transfer
// before any byte is written and is reported in the result, not as a failure. A body that is
// declared or runs longer than max_bytes, or runs past its declared Content-Length, stops the
// transfer and is a failure; what was written by then stays in the file.
[[nodiscard]] std::expected<HttpDownload, HttpFailure> http_download_to_file(
    const std::string& url, const HttpOptions& options, int fd, std::uint64_t max_bytes);

} // namespace zelqa::base
