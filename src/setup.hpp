#pragma once
#include <expected>
#include <string>

#include "platform/app.hpp"

namespace zelqa {
// Everything the client shows or starts at launch, once, on the GUI thread.
std::expected<void, std::string> setup_shell(platform::App& app);
} // namespace zelqa
