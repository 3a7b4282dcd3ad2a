#pragma once
// Desktop notifications through the freedesktop notification service on the session bus.
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/page_scripts/notification_script.hpp"

namespace zelqa::shell {

class Notifications final : public Component {
public:
    [[nodiscard]] std::string_view name() const override { return "notification"; }
    // Takes the application name that the service shows with each notification from the
    // configuration.
    std::expected<void, std::string> initialize(App& app, const nlohmann::json* settings) override;
    // Pages reach the desktop only through this component's page commands, under the access check.
    [[nodiscard]] std::string page_script() const override { return notification_page_script(); }

    // Shows one notification with a title (the application name when empty) and a body, and nothing
    // else: no icon, no actions, the service's own expiry. Returns at once from any thread: the
    // texts are copied to a sender thread, and every failure (no session bus, no service, a refused
    // call) is dropped.
    void notify(std::string_view title, std::string_view body) const;
    // Gives notices still on their way a moment to reach the bus before the process ends.
    void cleanup() override;

private:
    std::string app_name_{"Zelqa"};
};

} // namespace zelqa::shell
