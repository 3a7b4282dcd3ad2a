#pragma once
// What the page commands and the route task use of the running application, gathered in one value so
// that their bodies run the same with or without a window shell behind them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/workspace/origin.hpp"
#include "base/url/url.hpp"
#include "shell/window.hpp"

namespace zelqa::shell {
class App;
} // namespace zelqa::shell

namespace zelqa::app {
struct ShellState;

struct ShellAccess {
    // ShellState's origin; none while no ShellState is registered.
    std::optional<SharedOrigin> origin;
    // The application's configuration directory; empty when it cannot be resolved.
    std::string config_dir;
    // The window labelled "main", or null; looked up at each call.
    std::function<std::shared_ptr<shell::Window>()> main_window;
};

[[nodiscard]] ShellAccess shell_access(const shell::App& app);

// The origin in ShellState, or the default when no state is registered.
[[nodiscard]] base::Url current_origin(const shell::App& app);
// The same for a state looked up already; null stands for "not registered yet".
[[nodiscard]] base::Url current_origin(const ShellState* state);

// The origin in ShellState, or the default origin without one; a copy taken under the lock.
[[nodiscard]] base::Url current_origin(const ShellAccess& shell);

// Navigates the main window's web view to `url` when that window exists; a failed navigation stays
// with the web view.
void navigate_main_window(const ShellAccess& shell, const base::Url& url);

} // namespace zelqa::app
