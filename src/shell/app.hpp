#pragma once
// The window shell's application: builder, component registry, managed state, event loop, exit and
// restart. Nothing here exposes a GTK type; the implementation lives in shell/gtk/app.cpp.
#include <nlohmann/json.hpp>

#include <concepts>
#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "base/sys/fatal.hpp"
#include "config/app_context.hpp"
#include "shell/command_bridge.hpp"
#include "shell/component.hpp"

namespace zelqa::shell {

class App;
class Window;
struct WindowOptions;

// Exit status that asks the loop to end for a restart; never the process's own exit status.
inline constexpr int RESTART_REQUEST_CODE = 2147483647;

using CommandHandler = std::function<bool(CommandRequest)>;
using SetupHook = std::function<std::expected<void, std::string>(App&)>;

class AppBuilder {
public:
    // Draws the invoke key; no randomness is fatal.
    AppBuilder();
    // Registers a component under its type T, the type the desktop shell later asks for.
    template <std::derived_from<Component> T>
    AppBuilder& component(std::unique_ptr<T> component) {
        components_.add(std::move(component));
        return *this;
    }
    AppBuilder& command_handler(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    // Initialises GTK on the calling (main) thread and the components in order.
    std::expected<App*, std::string> build(config::AppContext context, int argc, char** argv);

private:
    ComponentRegistry components_;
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

    // Managed state keyed by type. `manage` returns false and keeps the earlier record when one of
    // the same type is already registered.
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

    // The component registered as T, or null.
    template <std::derived_from<Component> T>
    [[nodiscard]] T* component() const {
        return components_.find<T>();
    }

    // The page scripts of the registered components, in registration order.
    [[nodiscard]] std::vector<std::string> component_page_scripts() const;

    // Answers a page command; called on the GUI thread by the web views' command bridge.
    void handle_command(CommandRequest request);

private:
    friend class AppBuilder;
    App() = default;
    void cleanup();
    // On the GUI thread: the loop ends and the process exits with `code`.
    void end_loop(int code);
    [[noreturn]] void relaunch_and_exit();

    config::AppContext context_;
    std::string invoke_key_;
    ComponentRegistry components_;
    // How many components have begun to initialise; only those are cleaned up, since a second
    // launch exits from inside the first one's initialisation.
    std::size_t components_started_ = 0;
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
