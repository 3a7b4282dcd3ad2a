/*
 * Looks up the notification component on each call and forwards title and body to it, ending in
 * base::fatal when the lookup gives null.
 */
#include "app/notify.hpp"

#include "base/sys/fatal.hpp"
#include "shell/app.hpp"
#include "shell/notifications.hpp"

namespace zelqa::app {

void notify(const shell::App& app, std::string_view title, std::string_view body) {
    auto* notifications = app.component<shell::Notifications>();
    if (notifications == nullptr) base::fatal("the notification component is not registered");
    notifications->notify(title, body);
}

} // namespace zelqa::app
