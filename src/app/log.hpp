#pragma once
// The program's diagnostic lines.
#include <string_view>

namespace zelqa::app {

inline constexpr std::string_view LOG_PREFIX = "[zelqa-ai] ";

// Writes one diagnostic line, prefixed and ended by a newline, to standard error.
void log_line(std::string_view text);

} // namespace zelqa::app
