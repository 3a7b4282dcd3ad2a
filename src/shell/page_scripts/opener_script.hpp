#pragma once
// The link opener's page side.
#include <string>
#include <string_view>

namespace zelqa::shell {

inline constexpr std::string_view OPENER_OPEN_URL_COMMAND = "plugin:opener|open_url";

// Script for every page: a click with the primary button (no Meta, no Alt, not already cancelled)
// on a link that opens a new window (target "_blank", its own or the document base's, or Ctrl or
// Shift held) to an http, https, mailto or tel address is cancelled and handed to
// OPENER_OPEN_URL_COMMAND with {url} through the page-command bridge.
[[nodiscard]] std::string opener_page_script();

} // namespace zelqa::shell
