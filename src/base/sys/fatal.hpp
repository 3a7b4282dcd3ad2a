#pragma once
#include <string_view>

namespace zelqa::base {
// Writes the report and a newline to standard error and aborts; nothing unwinds.
[[noreturn]] void fatal(std::string_view report);
} // namespace zelqa::base
