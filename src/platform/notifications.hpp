#pragma once

#include <string_view>

namespace zelqa::platform {

// The application name the notification service shows with every notification.
inline constexpr std::string_view NOTIFICATION_APP_NAME = "Zelqa";

// Shows one desktop notification with a title and a body and nothing else (no icon, no actions, the
// service's own expiry). Returns at once from any thread: the text is copied and handed to a sender
// thread, and every failure (no session bus, no notification service, a refused call) is dropped.
void notify(std::string_view title, std::string_view body);

}  // namespace zelqa::platform
