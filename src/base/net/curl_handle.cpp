#include "base/net/curl_handle.hpp"

#include <cstdlib>
#include <mutex>

namespace zelqa::base {

CurlEasy make_curl_easy() {
    // curl_easy_init would initialise the global state lazily, which is not safe from two threads
    // at once.
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CurlEasy handle(curl_easy_init());
    if (!handle) return handle;
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    // The OpenSSL convention, so a test or a managed machine can name its own trust store.
    if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file != nullptr && *ca_file != '\0')
        curl_easy_setopt(handle.get(), CURLOPT_CAINFO, ca_file);
    return handle;
}

} // namespace zelqa::base
