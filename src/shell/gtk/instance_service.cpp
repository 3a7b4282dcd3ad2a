#include "shell/gtk/instance_service.hpp"

#include "shell/gtk/dbus.hpp"
#include "shell/gtk/dbus_text.hpp"

namespace zelqa::shell {
namespace {

constexpr const char* INTERFACE = "org.SingleInstance.DBus";
constexpr const char* INTROSPECTION = R"(<node>
  <interface name="org.SingleInstance.DBus">
    <method name="ExecuteCallback">
      <arg type="as" name="args" direction="in"/>
      <arg type="s" name="cwd" direction="in"/>
    </method>
  </interface>
</node>)";

// Runs `work` on the thread-default context `context` for the length of the call.
template <typename F>
auto with_thread_default(GMainContext* context, F&& work) {
    g_main_context_push_thread_default(context);
    struct Pop {
        GMainContext* context;
        ~Pop() { g_main_context_pop_thread_default(context); }
    } pop{context};
    return work();
}

} // namespace

InstanceService::InstanceService(std::string name, std::string path, Handler handler)
    : name_(std::move(name)),
      path_(std::move(path)),
      handler_(std::move(handler)),
      context_(g_main_context_new()) {}

std::unique_ptr<InstanceService> InstanceService::connect(std::string name, std::string path,
                                                          Handler handler) {
    std::unique_ptr<InstanceService> service(
        new InstanceService(std::move(name), std::move(path), std::move(handler)));
    auto opened =
        with_thread_default(service->context_.get(), [] { return open_private_session_bus(); });
    if (!opened) return nullptr;
    service->connection_ = std::move(*opened);

    GlibPtr<GDBusNodeInfo> node(g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr));
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    service->registration_ = with_thread_default(service->context_.get(), [&] {
        return g_dbus_connection_register_object(service->connection_.get(), service->path_.c_str(),
                                                 node->interfaces[0], &vtable, service.get(),
                                                 nullptr, nullptr);
    });
    return service;
}

InstanceService::~InstanceService() {
    if (thread_.joinable()) {
        // The loop is told to quit from inside itself, so the request cannot come before the loop
        // runs.
        GlibPtr<GSource> stop(g_idle_source_new());
        g_source_set_callback(
            stop.get(),
            [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_.get(), nullptr);
        g_source_attach(stop.get(), context_.get());
        thread_.join();
    }
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

void InstanceService::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                     const gchar* method, GVariant* parameters,
                                     GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<InstanceService*>(data);
    if (g_strcmp0(method, "ExecuteCallback") != 0) {
        g_dbus_method_invocation_return_dbus_error(
            invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
        return;
    }
    GVariantIter* raw_iter = nullptr;
    const gchar* cwd = nullptr;
    g_variant_get(parameters, "(as&s)", &raw_iter, &cwd);
    GlibPtr<GVariantIter> iter(raw_iter);
    std::vector<std::string> args;
    const gchar* arg = nullptr;
    while (g_variant_iter_next(iter.get(), "&s", &arg)) args.emplace_back(arg);
    std::string dir = cwd ? cwd : "";
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->handler_(std::move(args), std::move(dir));
}

std::expected<InstanceService::Claim, std::string> InstanceService::claim() {
    GlibPtr<GError> error;
    GlibPtr<GVariant> reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, out(error)));
    if (!reply) return std::unexpected(error_message(error, "unknown error"));
    guint32 code = 0;
    g_variant_get(reply.get(), "(u)", &code);

    if (code == 1 /* PRIMARY_OWNER */ || code == 4 /* ALREADY_OWNER */) {
        if (!thread_.joinable()) {
            loop_.reset(g_main_loop_new(context_.get(), FALSE));
            thread_ = std::thread([this] {
                with_thread_default(context_.get(), [this] { g_main_loop_run(loop_.get()); });
            });
        }
        return Claim::First;
    }
    // Another process owns the name: this one only calls it.
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    registration_ = 0;
    return Claim::Second;
}

std::expected<void, std::string> InstanceService::forward(const std::vector<std::string>& args,
                                                          const std::string& cwd) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // Arguments and folder names are bytes; the call carries them as text, bad bytes replaced.
    for (const auto& arg : args) g_variant_builder_add(&builder, "s", as_dbus_text(arg).c_str());
    GlibPtr<GError> error;
    GlibPtr<GVariant> forwarded(g_dbus_connection_call_sync(
        connection_.get(), name_.c_str(), path_.c_str(), INTERFACE, "ExecuteCallback",
        g_variant_new("(ass)", &builder, as_dbus_text(cwd).c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, out(error)));
    if (!forwarded) return std::unexpected(error_message(error, "unknown error"));
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
    return {};
}

void InstanceService::release() {
    if (registration_ == 0) return;
    GlibPtr<GVariant> reply(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr));
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
}

} // namespace zelqa::shell
