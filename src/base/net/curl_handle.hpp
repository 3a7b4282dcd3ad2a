#pragma once

#include <curl/curl.h>

#include <memory>

namespace zelqa::base {

struct CurlEasyDeleter {
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

struct CurlListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// A new easy handle with the settings every request of this program shares: libcurl's global state
// initialised once before it, no signals (requests run on worker threads with timeouts), the system
// CA store or the file named by SSL_CERT_FILE when that is set, and the proxy from the environment
// (libcurl's default). Null when libcurl cannot make a handle.
[[nodiscard]] CurlEasy make_curl_easy();

} // namespace zelqa::base
