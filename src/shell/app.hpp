#pragma once
// The window shell's application: builder, component registry, managed state, event loop, exit and restart.
// Nothing here exposes a GTK type; the implementation lives in shell/gtk/app.cpp.
#include <nlohmann/json.hpp>

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "config/app_context.hpp"
#include "shell/command_bridge.hpp"
#include "base/sys/fatal.hpp"

namespace zelqa::shell {

class App;
class Window;
struct WindowOptions;

// Exit status that asks the loop to end for a restart; never the process's own exit status.
inline constexpr int RESTART_REQUEST_CODE = 2147483647;

// A platform service registered on the builder. Components initialise during the build, in
// registration order, and are cleaned up when the loop ends.
class Component {
public:
    virtual ~Component() = default;
    [[nodiscard]] virtual std::string_view name() const = 0;
    // `settings` is the component's entry of the context's componentSettings, or null.
    virtual std::expected<void, std::string> initialize(App& app, const nlohmann::json* settings) = 0;
    // Script injected into every page of every web view, or empty.
    [[nodiscard]] virtual std::string page_script() const { return {}; }
    virtual void cleanup() {}
};

using CommandHandler = std::function<bool(CommandRequest)>;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;

class AppBuilder {
public:
    // Draws the invoke key; no randomness is fatal.
    AppBuilder();
    AppBuilder& component(std::unique_ptr<Component> component);
    AppBuilder& command_handler(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    // Initialises GTK on the calling (main) thread and the components in order.
    std::expected<App*, std::string> build(config::AppContext context, int argc, char** argv);

private:
    std::vector<std::unique_ptr<Component>> components_;
    CommandHandler command_handler_;
    SetupHook setup_;
    std::string invoke_key_;
};

class App {
public:
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs the event loop; the setup hook runs on its first turn. Never returns.
    [[noreturn]] void run();
    // Asks the loop to end with `code`; callable from any thread.
    void exit(int code);
    // Ends the loop and starts the program again with the same arguments; callable from any thread.
    // On a thread other than the GUI thread it blocks that thread for good.
    void restart();

    // Runs the shell's clean-up and exits with `code` at once, without the event loop.
    [[noreturn]] void exit_now(int code);

    [[nodiscard]] const config::AppContext& context() const { return context_; }
    [[nodiscard]] const std::vector<std::string>& args() const { return args_; }
    [[nodiscard]] const std::string& invoke_key() const { return invoke_key_; }
    // The user's configuration directory joined with the application identifier.
    [[nodiscard]] std::string config_dir() const;

    // Window registry (GUI thread for creation; lookup from any thread).
    std::expected<std::shared_ptr<Window>, std::string> create_window(WindowOptions options);
    [[nodiscard]] std::shared_ptr<Window> window(std::string_view label) const;

    // Managed state keyed by type. `manage` returns false and keeps the earlier record when one of the
    // same type is already registered.
    template <typename T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(state_mutex_);
        return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
    }
    template <typename T>
    [[nodiscard]] std::shared_ptr<T> state() const {
        std::lock_guard lock(state_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // The registered component of type T with the given name, or null.
    template <typename T>
    [[nodiscard]] T* component(std::string_view name) const {
        for (const auto& c : components_) {
            if (c->name() == name) return dynamic_cast<T*>(c.get());
        }
        return nullptr;
    }

    // The page scripts of the registered components, in registration order.
    [[nodiscard]] std::vector<std::string> component_page_scripts() const;

    // Answers a page command; called on the GUI thread by the web views' command bridge.
    void handle_command(CommandRequest request);

    static App* instance();

private:
    friend class AppBuilder;
    App() = default;
    void cleanup();
    [[noreturn]] void relaunch_and_exit();

    config::AppContext context_;
    std::string invoke_key_;
    std::vector<std::unique_ptr<Component>> components_;
    CommandHandler command_handler_;
    SetupHook setup_;
    std::vector<std::string> args_;
    bool restart_marked_ = false;
    int exit_code_ = 0;
    std::string program_;

    mutable std::mutex windows_mutex_;
    std::vector<std::shared_ptr<Window>> windows_;
    mutable std::mutex state_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

} // namespace zelqa::shell
