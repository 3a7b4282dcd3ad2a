#include "update_flow.hpp"

#include <optional>
#include <thread>

#include "notify.hpp"
#include "origin.hpp"
#include "platform/runtime.hpp"
#include "platform/semver.hpp"
#include "platform/tray.hpp"
#include "platform/updater.hpp"
#include "platform/updater_component.hpp"
#include "shell_state.hpp"

namespace zelqa {

std::atomic<bool> UPDATE_IN_PROGRESS{false};

namespace {

constexpr std::string_view CHECK_LABEL = "Check for Updates";

std::string with_version(std::string_view pattern, std::string_view version) {
    std::string text(pattern);
    text.replace(text.find("{}"), 2, version);
    return text;
}

// Clears the flag when the task ends, whichever way it leaves.
struct InProgressGuard {
    bool keep = false;
    ~InProgressGuard() {
        if (!keep) UPDATE_IN_PROGRESS.store(false);
    }
};

std::optional<platform::Release> take_pending(platform::App& app) {
    auto state = app.state<ShellState>();
    if (!state) return std::nullopt;
    std::lock_guard lock(state->pending_update_mutex);
    return std::exchange(state->pending_update, std::nullopt);
}

void install_path(platform::App& app, platform::Release update, InProgressGuard& guard) {
    const std::string version = update.version;
    if (!is_newer_version(version)) {
        set_update_menu_text(app, std::string(CHECK_LABEL));
        notify(app, "Zelqa is Up to Date", with_version("You are already running v{}.", APP_VERSION));
        return;
    }
    set_update_menu_text(app, with_version("Downloading v{}...", version));
    notify(app, "Updating Zelqa", with_version("Downloading and verifying Zelqa v{}...", version));
    auto* component = app.component<platform::UpdaterComponent>(platform::UpdaterComponent::NAME);
    if (!component) platform::fatal("the updater component is not registered");
    auto updater = component->build(UPDATER_TIMEOUT);
    auto target = platform::default_install_target();
    std::expected<void, std::string> installed =
        !updater  ? std::unexpected(updater.error())
        : !target ? std::unexpected(target.error())
                  : updater->download_and_install(update, *target);
    if (installed) {
        notify(app, "Zelqa Updated", with_version("Installed v{}. Restarting...", version));
        guard.keep = true;  // stays set until the process is replaced
        app.restart();
        return;
    }
    set_update_menu_text(app, std::string(CHECK_LABEL));
    notify(app, "Update Failed", "Could not install v" + version + ": " + installed.error());
}

void check_path(platform::App& app, bool interactive) {
    auto* component = app.component<platform::UpdaterComponent>(platform::UpdaterComponent::NAME);
    if (!component) platform::fatal("the updater component is not registered");
    auto updater = component->build(UPDATER_TIMEOUT);
    if (!updater) {
        if (interactive) notify(app, "Update Check Unavailable", "Could not initialize updater: " + updater.error());
        return;
    }
    auto running = platform::parse_version(APP_VERSION);
    if (!running) platform::fatal("the built-in version does not parse");
    auto found = updater->check(*running);
    const auto up_to_date = with_version("You are running the latest version (v{}).", APP_VERSION);
    if (!found) {
        if (interactive) notify(app, "Update Check Failed", update_check_failed_body(found.error()));
        return;
    }
    if (!*found || !is_newer_version((*found)->version)) {
        if (interactive) notify(app, "Zelqa is Up to Date", up_to_date);
        return;
    }
    const std::string version = (*found)->version;
    if (auto state = app.state<ShellState>()) {
        std::lock_guard lock(state->pending_update_mutex);
        state->pending_update = std::move(**found);
    }
    set_update_menu_text(app, with_version("Install Update v{} & Restart", version));
    notify(app, "Zelqa Update Available", update_available_body(version));
}

} // namespace

std::string update_check_failed_body(std::string_view failure) {
    return "Could not reach zelqa.ai/releases/latest.json (" + std::string(failure) + ").";
}

std::string update_available_body(std::string_view version) {
    std::string v(version);
    return "Zelqa v" + v + " is ready. Click \"Install Update v" + v + " & Restart\" in the tray menu to install.";
}

bool is_newer_version(std::string_view candidate) {
    auto a = platform::parse_version_tag(candidate);
    auto b = platform::parse_version_tag(APP_VERSION);
    if (!a || !b) return false;
    return *a > *b;
}

void set_update_menu_text(platform::App& app, const std::string& text) {
    auto state = app.state<ShellState>();
    if (!state) return;
    // The lock is held until the label is on screen, so no notice can overtake the relabel.
    std::lock_guard lock(state->update_menu_item_mutex);
    if (!state->update_menu_item) return;
    state->update_menu_item->set_label(text);
}

void run_update_task(platform::App& app, bool interactive) {
    InProgressGuard guard;
    if (interactive) {
        if (auto pending = take_pending(app)) {
            install_path(app, std::move(*pending), guard);
            return;
        }
    }
    check_path(app, interactive);
}

void start_update_check(platform::App& app, bool interactive) {
    bool expected = false;
    if (!UPDATE_IN_PROGRESS.compare_exchange_strong(expected, true)) {
        if (interactive) {
            notify(app, "Update Already In Progress", "Zelqa is currently checking for or installing an update.");
        }
        return;
    }
    platform::runtime::spawn([&app, interactive] { run_update_task(app, interactive); });
}

void delayed_update_check(platform::App& app) {
    std::this_thread::sleep_for(STARTUP_UPDATE_DELAY);
    start_update_check(app, false);
}

} // namespace zelqa
