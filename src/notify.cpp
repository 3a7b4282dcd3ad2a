/*
 * Passes a title and body to the notifications component registered on the application; a missing
 * component is treated as fatal, so it has to be registered before the first call.
 */
#include "notify.hpp"

#include <string>

#include "platform/app.hpp"
#include "platform/fatal.hpp"
#include "platform/notifications.hpp"

namespace zelqa {

void notify(const platform::App& app, std::string_view title, std::string_view body) {
    auto* notifications = app.component<platform::Notifications>(platform::Notifications::NAME);
    if (notifications == nullptr) {
        platform::fatal("the " + std::string(platform::Notifications::NAME) + " component is not registered");
    }
    notifications->notify(title, body);
}

}  // namespace zelqa
