#include "shell/opener.hpp"

#include <gio/gio.h>

#include "base/url/url.hpp"

namespace zelqa::shell {

void open_in_browser(const std::string& url) {
    auto parsed = base::Url::parse(url);
    if (!parsed || !is_browser_url(*parsed)) return;
    GError* error = nullptr;
    // The desktop's default handler for the scheme; a failure changes nothing for the caller.
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) g_clear_error(&error);
}

} // namespace zelqa::shell
