#pragma once
// Checking for, announcing and installing signed updates, with the tray item showing where it
// stands.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_services.hpp"

namespace zelqa::app {

struct ShellState;

// Lets at most one update check or installation run at a time.
extern std::atomic<bool> UPDATE_IN_PROGRESS;

inline constexpr std::chrono::seconds UPDATER_TIMEOUT{30};
inline constexpr std::chrono::seconds STARTUP_UPDATE_DELAY{12};

// Starts an update task unless one runs; returns at once.
void start_update_check(AppServices services, bool interactive);
// Body of the thread the setup step starts: waits, then a quiet check.
void delayed_update_check(AppServices services);
// Body of the update task on the async runtime; clears UPDATE_IN_PROGRESS when it ends, except
// after a successful installation.
void run_update_task(const AppServices& services, bool interactive);
// True only when `candidate` denotes a version above the running one.
[[nodiscard]] bool is_newer_version(std::string_view candidate);
// Rewrites the "check_updates" item's label and returns once it is set, holding the item's lock
// meanwhile.
void set_update_menu_text(const std::shared_ptr<ShellState>& state, std::string_view text);

// The notice bodies that carry placeholders.
[[nodiscard]] std::string update_check_failed_body(std::string_view failure);
[[nodiscard]] std::string update_available_body(std::string_view version);
// The failure notice when the program file is no longer the one started: a package upgrade put
// its own file there, which a restart runs.
[[nodiscard]] std::string replaced_on_disk_body(std::string_view version);

} // namespace zelqa::app
