#pragma once
// Checking for, announcing and installing signed updates, with the tray item showing where it stands.
#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/updater/updater.hpp"

namespace zelqa::shell {
class App;
} // namespace zelqa::shell

namespace zelqa::app {

struct ShellState;

// Lets at most one update check or installation run at a time.
extern std::atomic<bool> UPDATE_IN_PROGRESS;

inline constexpr std::chrono::seconds UPDATER_TIMEOUT{30};
inline constexpr std::chrono::seconds STARTUP_UPDATE_DELAY{12};

// What the flow uses of the running application, gathered in one value so that its body runs the same
// with or without a window shell behind it.
struct UpdateShell {
    // ShellState, or null while none is registered; looked up at each use.
    std::function<std::shared_ptr<ShellState>()> state;
    // An updater from the configured settings, with the given limit on the manifest request.
    std::function<std::expected<base::Updater, std::string>(std::chrono::milliseconds)> build_updater;
    // Where an installed package goes: the running program's image.
    std::function<std::expected<std::filesystem::path, std::string>()> install_target;
    std::function<void(std::string_view title, std::string_view body)> notify;
    // Ends the program and starts it again; in the program it never returns.
    std::function<void()> restart;
};

// The flow's view of the application, which lives until the process ends.
[[nodiscard]] UpdateShell update_shell(shell::App& app);

// Starts an update task unless one runs; returns at once.
void start_update_check(shell::App& app, bool interactive);
void start_update_check(UpdateShell shell, bool interactive);
// Body of the thread the setup step starts: waits, then a quiet check.
void delayed_update_check(shell::App& app);
// Body of the update task on the async runtime; clears UPDATE_IN_PROGRESS when it ends, except after a
// successful installation.
void run_update_task(shell::App& app, bool interactive);
void run_update_task(const UpdateShell& shell, bool interactive);
// True only when `candidate` denotes a version above APP_VERSION.
[[nodiscard]] bool is_newer_version(std::string_view candidate);
// Rewrites the "check_updates" item's label and returns once it is set, holding the item's lock meanwhile.
void set_update_menu_text(shell::App& app, std::string_view text);
void set_update_menu_text(const std::shared_ptr<ShellState>& state, std::string_view text);

// The notice bodies that carry placeholders.
[[nodiscard]] std::string update_check_failed_body(std::string_view failure);
[[nodiscard]] std::string update_available_body(std::string_view version);

} // namespace zelqa::app
