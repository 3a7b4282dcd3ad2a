#pragma once
// System-wide key combinations, grabbed on X11. The component owns its own X connection, read by a
// thread of its own; handlers run on the component's event thread, never on the GUI thread.
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"

namespace zelqa::shell {

enum class Modifier : unsigned {
    Shift = 1u << 0,
    Control = 1u << 1,
    Alt = 1u << 2,
    Super = 1u << 3,
};

[[nodiscard]] constexpr unsigned operator|(Modifier a, Modifier b) {
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}

struct Hotkey {
    unsigned modifiers = 0; // Modifier bits
    std::string key;        // the key's X keysym name, e.g. "space"
    std::string text;       // how the combination is shown to users

    // Alt+Shift+Space, on the physical Space key.
    [[nodiscard]] static Hotkey alt_shift_space();
};

class GlobalShortcut final : public Component {
public:
    GlobalShortcut();
    ~GlobalShortcut() override;
    [[nodiscard]] std::string_view name() const override { return "global-shortcut"; }
    // Nothing is opened here: sessions that never register a shortcut never talk to X.
    std::expected<void, std::string> initialize(App& app, const nlohmann::json* settings) override;
    void cleanup() override;

    // Grabs the combination whatever the state of Caps Lock and Num Lock. Carried out on the GUI
    // thread (waited for when called elsewhere). `on_press` runs on the event thread once per
    // press: neither the release nor the key repeat of a held combination calls it. A combination
    // another client holds is a failure with the X server's error text.
    std::expected<void, std::string> register_shortcut(const Hotkey& hotkey,
                                                       std::function<void()> on_press);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace zelqa::shell
