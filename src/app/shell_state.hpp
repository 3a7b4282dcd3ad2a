/*
 * Gathers state shared across the application, with separate mutexes so that taking a pending
 * release does not wait while another thread holds the menu item's lock to set a label.
 */
#pragma once
// The one managed application state record.
#include <memory>
#include <mutex>
#include <optional>

#include "app/workspace/auto_return_budget.hpp"
#include "app/workspace/origin.hpp"
#include "base/updater/updater.hpp"
#include "shell/tray.hpp"

namespace zelqa::app {

struct ShellState {
    SharedOrigin origin;

    std::mutex pending_update_mutex;
    std::optional<base::Release> pending_update;

    std::mutex update_menu_item_mutex;
    std::shared_ptr<shell::MenuItem> update_menu_item;

    std::mutex auto_returns_mutex;
    AutoReturnBudget auto_returns;
};

} // namespace zelqa::app
