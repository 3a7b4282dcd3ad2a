#include "shell/opener.hpp"

#include <gio/gio.h>

#include "base/url/url.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

void open_in_browser(const std::string& url) {
    auto parsed = base::Url::parse(url);
    if (!parsed || !is_browser_url(*parsed)) return;
    GlibPtr<GError> error;
    // The desktop's default handler for the scheme; a failure changes nothing for the caller.
    g_app_info_launch_default_for_uri(url.c_str(), nullptr, out(error));
}

} // namespace zelqa::shell
