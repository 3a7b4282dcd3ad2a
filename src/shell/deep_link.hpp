#pragma once
// Links of the program's own URL schemes: registering the program with the desktop as their
// handler, the links this process was launched with, and the link of a later launch, announced on
// the new-URL event.
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/sys/held_until_ready.hpp"
#include "base/url/url.hpp"
#include "shell/app.hpp"

namespace zelqa::shell {

class DeepLink final : public Component {
public:
    // Listeners get the event's payload: a JSON array of URL strings.
    using Listener = std::function<void(const std::string& payload)>;

    [[nodiscard]] std::string_view name() const override { return "deep-link"; }
    // Reads {"desktop": {"schemes": [...]}}; without settings the component has no configuration.
    std::expected<void, std::string> initialize(App& app, const nlohmann::json* settings) override;

    [[nodiscard]] bool configured() const { return configured_; }
    [[nodiscard]] const std::vector<std::string>& schemes() const { return schemes_; }

    // Registers each configured scheme in order and stops at the first failure, whose text it
    // returns. Without a configuration nothing is registered. Never waits for helper programs.
    std::expected<void, std::string> register_all();
    std::expected<void, std::string> register_scheme(std::string_view scheme);

    // The links this process was launched with: its only argument, when that is a link of a
    // configured scheme.
    [[nodiscard]] std::expected<std::vector<base::Url>, std::string> launch_urls() const;

    // Subscribes to the new-URL event; listeners are called on the announcing thread. The first
    // listener also hears, at once and in order, what was announced before anyone listened.
    void on_open_url(Listener listener);

    // Command-line handling of a later launch (program path first): when the list is the program
    // path and one link of a configured scheme, that link becomes the current one and is announced.
    void handle_command_line(const std::vector<std::string>& args);
    [[nodiscard]] std::optional<base::Url> current() const;

private:
    [[nodiscard]] std::optional<base::Url> single_link(const std::vector<std::string>& args) const;
    void announce(const std::string& payload);

    bool configured_ = false;
    std::vector<std::string> schemes_;
    std::vector<std::string> launch_args_;
    std::string program_;
    std::string app_name_;
    std::string entry_name_;

    mutable std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::optional<base::Url> current_;
    // Announcements of later launches that came before the first listener.
    base::HeldUntilReady<std::string> unheard_;
};

} // namespace zelqa::shell
