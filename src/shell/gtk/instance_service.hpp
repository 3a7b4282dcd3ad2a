#pragma once
// The bus side of the one-instance rule: the service object a first instance serves, and the call a
// second instance makes to it. It knows nothing of the App, so it can run on a bus of its own.
#include <gio/gio.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

class InstanceService {
public:
    // Runs on the service's own thread.
    using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;
    enum class Claim { First, Second };

    // A private connection to the session bus with the service object exported at `path`, or null
    // when there is no session bus.
    static std::unique_ptr<InstanceService> connect(std::string name, std::string path,
                                                    Handler handler);
    // Stops serving and lets the connection go, which gives up the name.
    ~InstanceService();
    InstanceService(const InstanceService&) = delete;
    InstanceService& operator=(const InstanceService&) = delete;

    // Asks the bus for the name. The first instance serves the object on a thread of its own from
    // now on; a second one withdraws it.
    std::expected<Claim, std::string> claim();
    // Hands arguments and a working directory to the instance that owns the name.
    std::expected<void, std::string> forward(const std::vector<std::string>& args,
                                             const std::string& cwd);
    // Gives the name back while the connection stays.
    void release();

private:
    InstanceService(std::string name, std::string path, Handler handler);
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* method, GVariant* parameters,
                               GDBusMethodInvocation* invocation, gpointer data);

    std::string name_;
    std::string path_;
    Handler handler_;
    // The connection dispatches on this context, which the service thread runs.
    GlibPtr<GMainContext> context_;
    GObjectPtr<GDBusConnection> connection_;
    guint registration_ = 0;
    GlibPtr<GMainLoop> loop_;
    std::thread thread_;
};

} // namespace zelqa::shell
