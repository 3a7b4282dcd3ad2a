#pragma once
#include <expected>
#include <string>

#include "shell/app.hpp"

namespace zelqa::app {
// Everything the client shows or starts at launch, once, on the GUI thread.
std::expected<void, std::string> setup_shell(shell::App& app);
} // namespace zelqa::app
