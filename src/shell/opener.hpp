#pragma once
// The link opener: its page script and its native open of a web address in the system browser.
#include <string>
#include <string_view>

#include "base/url/url.hpp"
#include "shell/app.hpp"
#include "shell/page_scripts/opener_script.hpp"

namespace zelqa::shell {

// Whether the opener hands `url` to the desktop: http or https, a non-empty host, no user name and
// no password.
[[nodiscard]] bool is_browser_url(const base::Url& url);

// Opens an http or https address with the desktop's default handler. Any other text, and every
// failure to open, is ignored.
void open_in_browser(const std::string& url);

// The link opener component: its page script goes into every page. It serves no page command of its
// own; the access policy grants its commands to no page.
class Opener final : public Component {
public:
    [[nodiscard]] std::string_view name() const override { return "opener"; }
    std::expected<void, std::string> initialize(App&, const nlohmann::json*) override { return {}; }
    [[nodiscard]] std::string page_script() const override { return opener_page_script(); }
};

} // namespace zelqa::shell
