/*
 * Builds one WebKit context for the whole process and answers requests for the local shell scheme
 * from the app's compiled-in assets. The first call to shared_web_context sets up the storage
 * directories, cache model and scheme handler, and later calls return the same pointer. WebKit
 * then calls the handler with the App given at registration, so that App must outlive the context.
 */
#include "shell/gtk/web_context.hpp"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "config/asset_store.hpp"
#include "config/csp.hpp"
#include "shell/app.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {
namespace {

// Only joins the path: base "/home/u/.cache" and identifier "demo" give "/home/u/.cache/demo".
std::string data_dir(const char* base, const App& app) {
    return std::string(base) + "/" + app.context().config.app_identifier;
}

// Serves the compiled-in offline page under zelqa-shell://localhost.
void serve_offline_page(WebKitURISchemeRequest* request, gpointer user_data) {
    const auto& app = *static_cast<App*>(user_data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    // A URI that does not parse leaves the host null, so it ends in the not-found answer below.
    // The ENCODED flag keeps percent escapes in the path as they came.
    GlibPtr<GUri> parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr));
    const char* host = parsed ? g_uri_get_host(parsed.get()) : nullptr;
    const auto& store = *app.context().assets;
    std::string path = config::resolve_request_path(parsed ? g_uri_get_path(parsed.get()) : "");
    // The store is asked only when the host is localhost, in any letter case; another host gets
    // the same error as a missing asset.
    auto bytes =
        (host && g_ascii_strcasecmp(host, "localhost") == 0) ? store.get(path) : std::nullopt;
    if (!bytes) {
        GlibPtr<GError> error(
            g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto size = static_cast<gssize>(bytes->size());
    // WebKit may read the stream after this function returns, so g_bytes_new copies the data
    // instead of pointing into the local variable.
    GlibPtr<GBytes> gbytes(g_bytes_new(bytes->data(), bytes->size()));
    GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(gbytes.get()));
    GObjectPtr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), size));
    auto content_type = std::string(config::content_type_for(path));
    webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", content_type.c_str());
    // The policy is worked out for each HTML path; other content types go out without one.
    if (content_type.starts_with("text/html")) {
        auto csp = config::content_security_policy_for(app.context().config.content_security_policy,
                                                       store, path);
        soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers); // takes ownership
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

} // namespace

WebKitWebContext* shared_web_context(App& app) {
    // The initializer runs once, so an App passed to a later call is ignored.
    static WebKitWebContext* context = [&app] {
        auto data = data_dir(g_get_user_data_dir(), app);
        auto cache = data_dir(g_get_user_cache_dir(), app);
        GObjectPtr<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
        auto* ctx = webkit_web_context_new_with_website_data_manager(manager.get());
        // A moderate cache: one window with little history needs less than a full web browser.
        webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER);
        webkit_web_context_register_uri_scheme(ctx, std::string(config::LOCAL_SHELL_SCHEME).c_str(),
                                               serve_offline_page, &app, nullptr);
        auto* security = webkit_web_context_get_security_manager(ctx);
        webkit_security_manager_register_uri_scheme_as_secure(
            security, std::string(config::LOCAL_SHELL_SCHEME).c_str());
        return ctx;
    }();
    return context;
}

} // namespace zelqa::shell
