#pragma once
// Links of the program's own scheme ("zelqa://auth", "zelqa://open/<path>") and second launches: every link
// ends in one router that maps the first acceptable link onto the current workspace origin.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/app.hpp"
#include "platform/url.hpp"

namespace zelqa {

inline constexpr std::string_view LOGIN_PATH = "/login";

// The workspace address a link opens on `origin`, or nothing when the link is refused.
[[nodiscard]] std::optional<platform::Url> deep_link_target(const platform::Url& origin, const platform::Url& link);
// The target of the first acceptable link of the list; the links after it are not examined.
[[nodiscard]] std::optional<platform::Url> first_deep_link_target(const platform::Url& origin,
                                                                  const std::vector<platform::Url>& links);

// Opens at most one link of the list: reveals the main window, then navigates it to the link's target.
void route_deep_links(platform::App& app, std::vector<platform::Url> links);

// The scheme is exactly the program's own.
[[nodiscard]] bool has_app_scheme(const platform::Url& url);
// True at the first byte outside A-Z, a-z, 0-9, "-", "." and "_".
[[nodiscard]] bool has_invalid_segment_char(std::string_view segment);

// A later launch of the program, on the single-instance service's thread. `cwd` is not used.
void on_second_instance(platform::App& app, std::vector<std::string> args, std::string cwd);
// The deep-link component's new-URL event.
void on_deep_link_event(platform::App& app, const std::string& payload);
// A JSON array of URL strings; anything else refuses the whole payload.
[[nodiscard]] std::expected<std::vector<platform::Url>, std::string> parse_deep_link_payload(std::string_view text);

} // namespace zelqa
