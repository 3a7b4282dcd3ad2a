#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace zelqa::base {

struct HttpOptions {
    std::optional<std::chrono::milliseconds> total_timeout;    // limit on the whole request, when set
    std::optional<std::chrono::milliseconds> connect_timeout;  // libcurl's default when unset
    // Gives up when fewer than one byte per second arrives for this long; a stall guard, not a total limit.
    std::optional<std::chrono::seconds> stall_timeout;
    long max_redirects = 10;  // 0 follows none
    std::string user_agent;
    std::vector<std::string> headers;      // "Name: value"
    std::string protocols = "http,https";  // allowed for the request and for every redirect
};

struct HttpResponse {
    long status = 0;
    std::string body;
};

struct HttpDownload {
    long status = 0;
    std::uint64_t bytes = 0;  // written to the file; nothing is written for a status outside 200 to 299
};

// GET into memory; a body larger than max_body_bytes is a failure. Any status is a response.
[[nodiscard]] std::expected<HttpResponse, std::string> http_get_to_string(const std::string& url,
                                                                          const HttpOptions& options,
                                                                          std::size_t max_body_bytes);

// GET appended to the open file descriptor fd. A status outside 200 to 299 stops the transfer before any
// byte is written and is reported in the result, not as a failure. A body that is declared or runs longer
// than max_bytes, or runs past its declared Content-Length, stops the transfer and is a failure; what was
// written by then stays in the file.
[[nodiscard]] std::expected<HttpDownload, std::string> http_download_to_file(const std::string& url,
                                                                             const HttpOptions& options, int fd,
                                                                             std::uint64_t max_bytes);

}  // namespace zelqa::base
