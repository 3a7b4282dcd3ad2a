#pragma once
// The page's `Notification` interface, replaced by one that goes through the notification
// component.
#include <string>
#include <string_view>

namespace zelqa::shell {

inline constexpr std::string_view NOTIFICATION_IS_PERMISSION_GRANTED_COMMAND =
    "plugin:notification|is_permission_granted";
inline constexpr std::string_view NOTIFICATION_REQUEST_PERMISSION_COMMAND =
    "plugin:notification|request_permission";
inline constexpr std::string_view NOTIFICATION_NOTIFY_COMMAND = "plugin:notification|notify";

// Script for every page. `Notification.permission` reads "default" until the component has answered
// whether permission is granted; `requestPermission` resolves with the component's answer or
// rejects with its refusal; `new Notification(title, options)` sends {options: {title, body, icon,
// tag, silent}} to the notify command and fires "show" or "error" on the object.
[[nodiscard]] std::string notification_page_script();

} // namespace zelqa::shell
