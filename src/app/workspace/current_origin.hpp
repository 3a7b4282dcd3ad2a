#pragma once
// The workspace origin the program is on now.
#include "app/app_services.hpp"
#include "base/url/url.hpp"

namespace zelqa::app {

struct ShellState;

// The origin in ShellState, or the default origin without one; a copy taken under the lock.
[[nodiscard]] base::Url current_origin(const AppServices& services);
// The same for a state looked up already; null stands for "not registered yet".
[[nodiscard]] base::Url current_origin(const ShellState* state);

} // namespace zelqa::app
