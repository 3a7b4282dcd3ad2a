#pragma once
// The bus side of the one-instance rule: the service object a first instance serves, and the call a
// second instance makes to it. It knows nothing of the App, so it can run on a bus of its own.
#include <gio/gio.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

class InstanceService {
public:
    // Runs on the service's own thread.
    using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;
    // A line for the user, on the service's own thread.
    using Notice = std::function<void(std::string_view)>;
    enum class Claim { First, Second };

    // How often a serving instance whose bus has gone looks for a bus at the same address again.
    static constexpr std::chrono::seconds RECONNECT_INTERVAL{2};

    // A private connection to the session bus with the service object exported at `path`, or null
    // when there is no session bus.
    static std::unique_ptr<InstanceService> connect(std::string name, std::string path,
                                                    Handler handler, Notice notice = {});
    // Stops serving and lets the connection go, which gives up the name.
    ~InstanceService();
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

    // Asks the bus for the name. The first instance serves the object on a thread of its own from
    // now on, and on a bus that comes back at the same address after it went; a second one
    // withdraws it.
    std::expected<Claim, std::string> claim();
    // Hands arguments and a working directory to the instance that owns the name.
    std::expected<void, std::string> forward(const std::vector<std::string>& args,
                                             const std::string& cwd);
    // Gives the name back while the connection stays, and for good: a bus that comes back later
    // is not asked for it again.
    void release();

private:
    InstanceService(std::string name, std::string path, Handler handler, Notice notice);
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer data);
    // Exports the object on `connection`, dispatched on the service's context.
    guint export_on(GDBusConnection* connection);
    // The bus's reply code to asking for the name, or the error.
    std::expected<guint32, std::string> request_name(GDBusConnection* connection, int timeout_ms);
    void watch_closed();
    static void on_closed(GDBusConnection* connection, gboolean, GError*, gpointer data);
    // One attempt to find the bus again; false while it should go on trying.
    bool reconnect();
    void release_name(GDBusConnection* connection);

    std::string name_;
    std::string path_;
    Handler handler_;
    Notice notice_;
    // The address the connection was made to, where a restarted bus is looked for.
    std::string address_;
    // The connection dispatches on this context, which the service thread runs.
    GlibPtr<GMainContext> context_;
    // Cut short a reconnection under way when the service stops.
    GObjectPtr<GCancellable> stopping_;
    // The service thread replaces the connection while release() may read it on another thread;
    // neither waits for the other, as the service thread may be waiting for the GUI thread.
    std::mutex state_mutex_;
    GObjectPtr<GDBusConnection> connection_;
    guint registration_ = 0;
    bool released_ = false;
    gulong closed_handler_ = 0;
    // The timer that looks for the bus again while it is gone.
    GlibPtr<GSource> retry_;
    GlibPtr<GMainLoop> loop_;
    std::thread thread_;
};

} // namespace zelqa::shell
