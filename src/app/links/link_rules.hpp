#pragma once
// Links of the program's own scheme ("zelqa://auth", "zelqa://open/<path>"): which are accepted,
// and the workspace address each opens. Pure rules.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/url/url.hpp"

namespace zelqa::app {

inline constexpr std::string_view LOGIN_PATH = "/login";

// The workspace address a link opens on `origin`, or nothing when the link is refused.
[[nodiscard]] std::optional<base::Url> deep_link_target(const base::Url& origin,
                                                        const base::Url& link);
// The target of the first acceptable link of the list; the links after it are not examined.
[[nodiscard]] std::optional<base::Url> first_deep_link_target(const base::Url& origin,
                                                              const std::vector<base::Url>& links);

// The scheme is exactly the program's own.
[[nodiscard]] bool has_app_scheme(const base::Url& url);
// True at the first byte outside A-Z, a-z, 0-9, "-", "." and "_".
[[nodiscard]] bool has_invalid_segment_char(std::string_view segment);

// A JSON array of URL strings; anything else refuses the whole payload.
[[nodiscard]] std::expected<std::vector<base::Url>, std::string> parse_deep_link_payload(
    std::string_view text);

} // namespace zelqa::app
