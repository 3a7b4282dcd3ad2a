#include "shell/opener.hpp"

namespace zelqa::shell {

bool is_browser_url(const base::Url& url) {
    return (url.scheme() == "http" || url.scheme() == "https") && url.has_host() &&
           !url.hostname().empty() && url.username().empty() && url.password().empty();
}

} // namespace zelqa::shell
