/*
 * Runs update work one task at a time: start_update_check claims the atomic flag and spawns
 * run_update_task, whose guard releases the flag. A check that finds a newer release stores it in
 * the shared state and relabels the tray item; the next interactive run takes that release and
 * installs it, so finding and installing take two runs. Background runs do not install, and they
 * notify the user only when an update is found.
 */
#include "app/update/update_flow.hpp"

#include <optional>
#include <thread>
#include <utility>

#include "app/shell_state.hpp"
#include "base/version/semver.hpp"
#include "config/app_version.hpp"
#include "shell/runtime.hpp"

namespace zelqa::app {

std::atomic<bool> UPDATE_IN_PROGRESS{false};

namespace {

constexpr std::string_view CHECK_LABEL = "Check for Updates";

// Replaces only the first "{}": "Downloading v{}..." with "1.2.0" gives "Downloading v1.2.0...".
// The pattern must hold the placeholder, since otherwise find returns npos and replace throws
// std::out_of_range.
std::string with_version(std::string_view pattern, std::string_view version) {
    std::string text(pattern);
    text.replace(text.find("{}"), 2, version);
    return text;
}

// Clears the flag when the task ends, whichever way it leaves; a successful installation keeps it
// set until the process is replaced.
struct InProgressGuard {
    bool keep = false;
    ~InProgressGuard() {
        if (!keep) UPDATE_IN_PROGRESS.store(false);
    }
};

// The exchange empties the slot under the lock, so a stored release serves one install attempt;
// after a failed one, the next interactive run checks afresh.
std::optional<base::Release> take_pending(const AppServices& services) {
    auto state = services.state();
    if (!state) return std::nullopt;
    std::lock_guard lock(state->pending_update_mutex);
    return std::exchange(state->pending_update, std::nullopt);
}

void install_path(const AppServices& services, base::Release update, InProgressGuard& guard) {
    const std::string version = update.version;
    if (!is_newer_version(version)) {
        set_update_menu_text(services.state(), CHECK_LABEL);
        services.notify("Zelqa is Up to Date",
                        with_version("You are already running v{}.", config::APP_VERSION));
        return;
    }
    set_update_menu_text(services.state(), with_version("Downloading v{}...", version));
    services.notify("Updating Zelqa",
                    with_version("Downloading and verifying Zelqa v{}...", version));
    // The release carries no settings of its own: the configured key and rule verify it.
    auto updater = services.build_updater(UPDATER_TIMEOUT);
    auto target = services.install_target();
    // A failure to build the updater or to find the target becomes an InstallFailure too, so the
    // single failure branch below reports all three cases.
    std::expected<void, base::InstallFailure> installed =
        !updater  ? std::unexpected(base::InstallFailure{false, updater.error()})
        : !target ? std::unexpected(base::InstallFailure{false, target.error()})
                  : updater->download_and_install(update, *target);
    if (installed) {
        services.notify("Zelqa Updated", with_version("Installed v{}. Restarting...", version));
        // Set before the restart call, so the guard's destructor leaves the flag on even if
        // restart returns.
        guard.keep = true;
        services.restart();
        return;
    }
    set_update_menu_text(services.state(), CHECK_LABEL);
    services.notify("Update Failed",
                    installed.error().target_replaced
                        ? replaced_on_disk_body(version)
                        : "Could not install v" + version + ": " + installed.error().text);
}

void check_path(const AppServices& services, bool interactive) {
    auto updater = services.build_updater(UPDATER_TIMEOUT);
    if (!updater) {
        if (interactive)
            services.notify("Update Check Unavailable",
                            "Could not initialize updater: " + updater.error());
        return;
    }
    auto found = updater->check(config::app_version());
    const auto up_to_date =
        with_version("You are running the latest version (v{}).", config::APP_VERSION);
    if (!found) {
        if (interactive)
            services.notify("Update Check Failed", update_check_failed_body(found.error()));
        return;
    }
    // The outer expected was the check's own failure; the optional inside it is empty when no
    // release was found. That and a release that is not newer both count as up to date.
    if (!*found || !is_newer_version((*found)->version)) {
        if (interactive) services.notify("Zelqa is Up to Date", up_to_date);
        return;
    }
    // Copied before the release is moved into the state, because the label and the notice below
    // still need it.
    const std::string version = (*found)->version;
    // This scope releases the pending-update lock before set_update_menu_text takes the menu
    // item's lock, so the two are not held together here.
    if (auto state = services.state()) {
        std::lock_guard lock(state->pending_update_mutex);
        state->pending_update = std::move(**found);
    }
    set_update_menu_text(services.state(), with_version("Install Update v{} & Restart", version));
    services.notify("Zelqa Update Available", update_available_body(version));
}

} // namespace

std::string update_check_failed_body(std::string_view failure) {
    // The place is fixed text: the product site's manifest, whatever the endpoint setting says.
    return "Could not reach zelqa.ai/releases/latest.json (" + std::string(failure) + ").";
}

std::string replaced_on_disk_body(std::string_view version) {
    return with_version(
        "Could not install v{}: Zelqa was replaced on disk since it started. Please restart Zelqa.",
        version);
}

std::string update_available_body(std::string_view version) {
    const std::string label = with_version("Install Update v{} & Restart", version);
    return with_version("Zelqa v{} is ready. Click \"", version) + label +
           "\" in the tray menu to install.";
}

// The comparison is strict, so the running version is not newer than itself, and a tag that does
// not parse counts as not newer.
bool is_newer_version(std::string_view candidate) {
    auto parsed = base::parse_version_tag(candidate);
    return parsed && *parsed > config::app_version();
}

void set_update_menu_text(const std::shared_ptr<ShellState>& state, std::string_view text) {
    if (!state) return;
    // Held until the GUI thread has set the label, so the notice that follows never overtakes it.
    std::lock_guard lock(state->update_menu_item_mutex);
    if (!state->update_menu_item) return;
    state->update_menu_item->set_label(text);
}

void run_update_task(const AppServices& services, bool interactive) {
    InProgressGuard guard;
    if (interactive) {
        if (auto pending = take_pending(services)) {
            install_path(services, std::move(*pending), guard);
            return;
        }
    }
    check_path(services, interactive);
}

void start_update_check(AppServices services, bool interactive) {
    bool expected = false;
    // Tests and sets the flag in one atomic step, so of two simultaneous calls only one spawns a
    // task. It is claimed before the spawn, leaving no gap in which a second call could slip in.
    if (!UPDATE_IN_PROGRESS.compare_exchange_strong(expected, true)) {
        if (interactive)
            services.notify("Update Already In Progress",
                            "Zelqa is currently checking for or installing an update.");
        return;
    }
    shell::runtime::spawn(
        [services = std::move(services), interactive] { run_update_task(services, interactive); });
}

void delayed_update_check(AppServices services) {
    // Blocks the calling thread for the whole delay, so it needs a thread of its own, such as the
    // detached one in setup_shell.
    std::this_thread::sleep_for(STARTUP_UPDATE_DELAY);
    start_update_check(std::move(services), false);
}

} // namespace zelqa::app
