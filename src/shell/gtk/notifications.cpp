#include "shell/notifications.hpp"

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "shell/gtk/dbus.hpp"
#include "shell/gtk/dbus_text.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

namespace {

constexpr const char* SERVICE = "org.freedesktop.Notifications";
constexpr const char* OBJECT_PATH = "/org/freedesktop/Notifications";
constexpr const char* INTERFACE = "org.freedesktop.Notifications";
// A service that does not answer delays later notices by at most this much.
constexpr int CALL_TIMEOUT_MS = 10'000;
// How long the end of the program waits for notices still on their way to the bus.
constexpr std::chrono::milliseconds DRAIN_BOUND{2000};
// Asks the service for its own default expiry.
constexpr gint32 DEFAULT_EXPIRY = -1;

struct Notice {
    std::string app_name;
    std::string title;
    std::string body;
};

// Delivers notices one after another on its own thread, so no caller ever waits for the bus. It
// owns a private bus connection, opened again for a notice after the bus has gone: the shared one
// stays closed for good.
class NotificationSender {
public:
    static NotificationSender& instance() {
        // Never destroyed: the sender thread may still run while the process exits.
        static auto* sender = new NotificationSender;
        return *sender;
    }

    void push(Notice notice) {
        std::lock_guard lock(mutex_);
        if (!started_) {
            try {
                std::thread(&NotificationSender::run, this).detach();
                started_ = true;
            } catch (const std::system_error&) {
                return; // No sender thread: the notice is lost, as any undeliverable notice is.
            }
        }
        queue_.push_back(std::move(notice));
        ready_.notify_one();
    }

    // Waits, at most `bound`, until the notices pushed so far have been handed to the bus: the
    // last one ("Installed ... Restarting") often comes just before the process ends.
    void drain(std::chrono::milliseconds bound) {
        std::unique_lock lock(mutex_);
        idle_.wait_for(lock, bound, [this] { return queue_.empty() && !sending_; });
    }

private:
    NotificationSender() = default;

    [[noreturn]] void run() {
        // Bus bookkeeping stays off the GUI thread's main context.
        GlibPtr<GMainContext> context(g_main_context_new());
        g_main_context_push_thread_default(context.get());
        for (;;) {
            Notice notice;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [this] { return !queue_.empty(); });
                notice = std::move(queue_.front());
                queue_.pop_front();
                sending_ = true;
            }
            send(notice);
            while (g_main_context_iteration(context.get(), FALSE)) {
            }
            {
                std::lock_guard lock(mutex_);
                sending_ = false;
            }
            idle_.notify_all();
        }
    }

    GDBusConnection* connection() {
        if (connection_ && !g_dbus_connection_is_closed(connection_.get()))
            return connection_.get();
        connection_ = {};
        if (auto opened = open_private_session_bus()) connection_ = std::move(*opened);
        return connection_.get();
    }

    void send(const Notice& notice) {
        GDBusConnection* bus = connection();
        if (bus == nullptr) return;
        const std::string app_name = as_dbus_text(notice.app_name);
        const std::string title = as_dbus_text(notice.title);
        const std::string body = as_dbus_text(notice.body);

        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
        GVariant* parameters =
            g_variant_new("(susssasa{sv}i)", app_name.c_str(), guint32{0}, "", title.c_str(),
                          body.c_str(), &actions, &hints, DEFAULT_EXPIRY);
        // The reply (the notice's id) is not needed.
        GlibPtr<GVariant> reply(g_dbus_connection_call_sync(
            bus, SERVICE, OBJECT_PATH, INTERFACE, "Notify", parameters, G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, CALL_TIMEOUT_MS, nullptr, nullptr));
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable idle_; // the queue is empty and nothing is being sent
    std::deque<Notice> queue_;
    bool started_ = false;
    bool sending_ = false;
    GObjectPtr<GDBusConnection> connection_; // used by the sender thread only
};

} // namespace

std::expected<void, std::string> Notifications::initialize(App& app, const nlohmann::json*) {
    if (!app.context().config.app_name.empty()) app_name_ = app.context().config.app_name;
    return {};
}

void Notifications::cleanup() { NotificationSender::instance().drain(DRAIN_BOUND); }

void Notifications::notify(std::string_view title, std::string_view body) const {
    NotificationSender::instance().push(
        Notice{app_name_, title.empty() ? app_name_ : std::string(title), std::string(body)});
}

} // namespace zelqa::shell
