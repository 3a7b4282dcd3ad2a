#pragma once
// What the page commands and the route task use of the running application, gathered in one value so
// that their bodies run the same with or without a window shell behind them.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "origin.hpp"
#include "platform/url.hpp"
#include "platform/window.hpp"

namespace zelqa {
namespace platform {
class App;
} // namespace platform

struct ShellAccess {
    // ShellState's origin; none while no ShellState is registered.
    std::optional<SharedOrigin> origin;
    // The application's configuration directory; empty when it cannot be resolved.
    std::string config_dir;
    // The window labelled "main", or null; looked up at each call.
    std::function<std::shared_ptr<platform::Window>()> main_window;
};

[[nodiscard]] ShellAccess shell_access(const platform::App& app);

// The origin in ShellState, or the default origin without one; a copy taken under the lock.
[[nodiscard]] platform::Url current_origin(const ShellAccess& shell);

// Navigates the main window's web view to `url` when that window exists; a failed navigation stays
// with the web view.
void navigate_main_window(const ShellAccess& shell, const platform::Url& url);

} // namespace zelqa
