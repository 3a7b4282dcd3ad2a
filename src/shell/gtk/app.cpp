#include "shell/app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>

#include "base/sys/invoke_key.hpp"
#include "base/sys/program_image.hpp"
#include "config/access_policy.hpp"
#include "shell/gtk/dbus.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/theme.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gui_thread.hpp"

extern char** environ;

namespace zelqa::shell {

AppBuilder::AppBuilder() : invoke_key_(base::draw_invoke_key()) {}

AppBuilder& AppBuilder::command_handler(CommandHandler handler) {
    command_handler_ = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

std::expected<App*, std::string> AppBuilder::build(config::AppContext context, int argc,
                                                   char** argv) {
    // The whole command line as the user gave it: GTK removes the options it knows (--class,
    // --name, ...) while it acts on them, and the hand-over and the restart need them all.
    std::vector<std::string> args(argv, argv + argc);
    // First of all: no library in the process may take the shared session bus while a closed bus
    // still ends the process.
    (void)shared_session_bus();
    // GTK on the main thread; without a display this is the end of the road.
    if (!gtk_init_check(&argc, &argv)) base::fatal("failed to initialize GTK: cannot open display");
    gui_thread::adopt_current_thread();

    auto* app = new App(); // lives until the process exits
    app->context_ = std::move(context);
    app->invoke_key_ = std::move(invoke_key_);
    app->command_handler_ = std::move(command_handler_);
    app->setup_ = std::move(setup_);
    app->args_ = std::move(args);
    // Recorded at start, with its file: a restart runs the same image even if the environment
    // changes later, and an update replaces only the file that was started.
    const auto& image = base::program_image_at_start();
    app->program_ = image ? image->path.string() : std::string();
    app->components_ = std::move(components_);

    for (Component* component : app->components_.in_order()) {
        ++app->components_started_;
        auto settings_it =
            app->context_.config.component_settings.find(std::string(component->name()));
        const nlohmann::json* settings =
            settings_it == app->context_.config.component_settings.end() ? nullptr
                                                                         : &settings_it->second;
        if (auto result = component->initialize(*app, settings); !result)
            return std::unexpected(result.error());
    }
    follow_desktop_color_scheme();
    return app;
}

std::string App::config_dir() const {
    return std::string(g_get_user_config_dir()) + "/" + context_.config.app_identifier;
}

std::vector<std::string> App::component_page_scripts() const {
    std::vector<std::string> scripts;
    for (const Component* c : components_.in_order()) {
        if (auto script = c->page_script(); !script.empty()) scripts.push_back(std::move(script));
    }
    return scripts;
}

std::expected<std::shared_ptr<Window>, std::string> App::create_window(WindowOptions options) {
    return gui_thread::call_expected([this, options = std::move(options)]() mutable
                                     -> std::expected<std::shared_ptr<Window>, std::string> {
        if (window(options.label))
            return std::unexpected("a window labelled `" + options.label + "` already exists");
        auto created = std::make_shared<WebWindow>(*this, std::move(options));
        if (auto result = created->create(); !result) return std::unexpected(result.error());
        std::lock_guard lock(windows_mutex_);
        windows_.push_back(created);
        return created;
    });
}

std::shared_ptr<Window> App::window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& w : windows_) {
        if (w->label() == label) return w;
    }
    return nullptr;
}

void App::handle_command(CommandRequest request) {
    if (auto refusal = check_request_access(context_.access_policy, request)) {
        request.responder.reject(*refusal);
        return;
    }
    request.app = this;
    auto responder = request.responder;
    auto name = request.command;
    // The shell's own core groups are granted but not served by this program.
    if (name.starts_with("plugin:") || !command_handler_ || !command_handler_(std::move(request))) {
        responder.reject("Command " + name + " not found");
    }
}

void App::run() {
    // The setup hook runs on the loop's first turn, once every service is up.
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* app = static_cast<App*>(data);
            if (app->setup_) {
                if (auto result = app->setup_(*app); !result)
                    base::fatal("Failed to setup app: " + result.error());
            }
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    // A logout, a terminal's Ctrl+C or hang-up and a plain kill end the program as Quit does, so
    // its components clean up; the loop delivers them, nothing runs in a raw signal handler.
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal_number,
            [](gpointer data) -> gboolean {
                static_cast<App*>(data)->end_loop(0);
                return G_SOURCE_CONTINUE;
            },
            this);
    }
    gtk_main();
    // Components clean up on this thread; what other threads still ask of the toolkit is given up.
    gui_thread::loop_ended();
    cleanup();
    if (restart_marked_) relaunch_and_exit();
    std::fflush(nullptr);
    _exit(exit_code_);
}

void App::exit(int code) {
    gui_thread::post([this, code] { end_loop(code); });
}

void App::end_loop(int code) {
    exit_code_ = code;
    gtk_main_quit();
    // A modal dialog (the engine's print dialog) runs a loop of its own, which the line above does
    // not end: cancelled, it returns, and the program's loop ends behind it.
    std::vector<GObjectPtr<GtkDialog>> dialogs;
    GlibPtr<GList> windows(gtk_window_list_toplevels());
    for (GList* item = windows.get(); item; item = item->next) {
        if (GTK_IS_DIALOG(item->data))
            dialogs.push_back(GObjectPtr<GtkDialog>::ref(GTK_DIALOG(item->data)));
    }
    for (auto& dialog : dialogs) gtk_dialog_response(dialog.get(), GTK_RESPONSE_CANCEL);
}

void App::exit_now(int code) {
    cleanup();
    std::fflush(nullptr);
    _exit(code);
}

void App::restart() {
    if (gui_thread::is_current()) {
        cleanup();
        relaunch_and_exit();
    }
    gui_thread::post([this] {
        restart_marked_ = true;
        end_loop(RESTART_REQUEST_CODE);
    });
    for (;;) pause();
}

void App::cleanup() {
    static std::atomic<bool> done{false};
    if (done.exchange(true)) return;
    auto started = components_.in_order();
    started.resize(components_started_);
    for (Component* c : started) c->cleanup();
}

void App::relaunch_and_exit() {
    std::string program = program_;
    std::vector<char*> argv;
    argv.push_back(program.data());
    for (std::size_t i = 1; i < args_.size(); ++i) argv.push_back(args_[i].data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // A failure to start the new process is ignored: the old one still ends cleanly.
    (void)posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    std::fflush(nullptr);
    _exit(0);
}

} // namespace zelqa::shell
