#pragma once
// The one managed application state record.
#include <memory>
#include <mutex>
#include <optional>

#include "origin.hpp"
#include "platform/tray.hpp"
#include "platform/updater.hpp"

namespace zelqa {

struct ShellState {
    SharedOrigin origin;

    std::mutex pending_update_mutex;
    std::optional<platform::Release> pending_update;

    std::mutex update_menu_item_mutex;
    std::shared_ptr<platform::MenuItem> update_menu_item;
};

} // namespace zelqa
