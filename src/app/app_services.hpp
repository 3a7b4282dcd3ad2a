#pragma once
// What the page commands, the route task and the update flow use of the running application,
// gathered in one value: the program builds it from the application (app_services), tests build it
// by hand.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/updater/updater.hpp"
#include "base/url/url.hpp"
#include "shell/window.hpp"

namespace zelqa::shell {
class App;
} // namespace zelqa::shell

namespace zelqa::app {

struct ShellState;

struct AppServices {
    // ShellState, or null while none is registered; looked up at each use.
    std::function<std::shared_ptr<ShellState>()> find_state;
    // The application's configuration directory.
    std::string config_dir;
    // The window labelled "main", or null; looked up at each use.
    std::function<std::shared_ptr<shell::Window>()> main_window;
    // An updater from the configured settings, with the given limit on the manifest request.
    std::function<std::expected<base::Updater, std::string>(std::chrono::milliseconds)>
        build_updater;
    // Where an installed package goes: the running program's image, with the file that was there
    // at start.
    std::function<std::expected<base::FileIdentity, std::string>()> install_target;
    std::function<void(std::string_view title, std::string_view body)> notify;
    // Ends the program and starts it again; in the program it never returns.
    std::function<void()> restart;

    // ShellState, or null when none is registered or no lookup is given.
    [[nodiscard]] std::shared_ptr<ShellState> state() const {
        return find_state ? find_state() : nullptr;
    }
    // The main window, or null when there is none or no lookup is given.
    [[nodiscard]] std::shared_ptr<shell::Window> window() const {
        return main_window ? main_window() : nullptr;
    }
};

// The services of the running application, which lives until the process ends.
[[nodiscard]] AppServices app_services(shell::App& app);

// The main window's navigation count (0 without a main window). A check takes it when it starts
// and passes it as `since` to navigate_main_window once its answer has come.
[[nodiscard]] std::uint64_t main_window_navigations(const AppServices& services);

// Navigates the main window's web view to `url` when that window exists; a failed navigation stays
// with the web view. With `since`, only when nothing has navigated the window after that count was
// taken: the newest action decides what the window shows.
void navigate_main_window(const AppServices& services, const base::Url& url,
                          std::optional<std::uint64_t> since = std::nullopt);

} // namespace zelqa::app
