#include "shell/single_instance.hpp"

#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <thread>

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

// Empty when the directory cannot be read (it was removed, for one).
std::string current_dir() {
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    return cwd ? cwd.get() : "";
}

std::string error_text(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

} // namespace

struct SingleInstance::Impl {
    App* app = nullptr;
    SecondInstanceHandler* handler = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GDBusConnection* connection = nullptr;
    guint registration = 0;
    std::string name;
    std::thread thread;

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (g_strcmp0(method, "ExecuteCallback") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "unknown method");
            return;
        }
        GVariantIter* iter = nullptr;
        const gchar* cwd = nullptr;
        g_variant_get(parameters, "(as&s)", &iter, &cwd);
        std::vector<std::string> args;
        const gchar* arg = nullptr;
        while (g_variant_iter_next(iter, "&s", &arg)) args.emplace_back(arg);
        g_variant_iter_free(iter);
        std::string dir = cwd ? cwd : "";
        g_dbus_method_invocation_return_value(invocation, nullptr);
        (*self->handler)(*self->app, std::move(args), std::move(dir));
    }
};

SingleInstance::SingleInstance(SecondInstanceHandler handler)
    : impl_(std::make_unique<Impl>()), handler_(std::move(handler)) {}

SingleInstance::~SingleInstance() = default;

std::string SingleInstance::bus_name(std::string_view app_identifier) {
    return std::string(app_identifier) + ".SingleInstance";
}

std::string SingleInstance::object_path(std::string_view name) {
    std::string path = "/";
    for (char c : name) path += c == '.' ? '/' : c == '-' ? '_' : c;
    return path;
}

std::expected<void, std::string> SingleInstance::initialize(App& app, const nlohmann::json*) {
    impl_->app = &app;
    impl_->handler = &handler_;
    impl_->name = bus_name(app.context().config.app_identifier);
    const std::string path = object_path(impl_->name);

    // The service's connection dispatches on its own context, served by the bus thread.
    impl_->context = g_main_context_new();
    g_main_context_push_thread_default(impl_->context);
    GError* error = nullptr;
    std::unique_ptr<gchar, decltype(&g_free)> address(
        g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error), g_free);
    if (address) {
        impl_->connection = g_dbus_connection_new_for_address_sync(
            address.get(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
    }
    g_main_context_pop_thread_default(impl_->context);
    if (!impl_->connection) {
        // No session bus: run as a first instance without the service.
        if (error) g_error_free(error);
        return {};
    }

    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    static const GDBusInterfaceVTable vtable{Impl::on_method_call, nullptr, nullptr, {}};
    g_main_context_push_thread_default(impl_->context);
    impl_->registration = g_dbus_connection_register_object(impl_->connection, path.c_str(), node->interfaces[0],
                                                            &vtable, impl_.get(), nullptr, nullptr);
    g_main_context_pop_thread_default(impl_->context);
    g_dbus_node_info_unref(node);

    GVariant* reply = g_dbus_connection_call_sync(
        impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", impl_->name.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) return std::unexpected(error_text(error));
    guint32 code = 0;
    g_variant_get(reply, "(u)", &code);
    g_variant_unref(reply);

    if (code == 1 /* PRIMARY_OWNER */ || code == 4 /* ALREADY_OWNER */) {
        impl_->loop = g_main_loop_new(impl_->context, FALSE);
        impl_->thread = std::thread([impl = impl_.get()] {
            g_main_context_push_thread_default(impl->context);
            g_main_loop_run(impl->loop);
            g_main_context_pop_thread_default(impl->context);
        });
        impl_->thread.detach();
        return {};
    }

    // Another process owns the name: this is a second launch.
    g_dbus_connection_unregister_object(impl_->connection, impl_->registration);
    impl_->registration = 0;
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // Arguments and folder names are bytes; the call carries them as text, bad bytes replaced.
    for (const auto& arg : app.args()) g_variant_builder_add(&builder, "s", as_dbus_text(arg).c_str());
    GVariant* forwarded = g_dbus_connection_call_sync(
        impl_->connection, impl_->name.c_str(), path.c_str(), INTERFACE, "ExecuteCallback",
        g_variant_new("(ass)", &builder, as_dbus_text(current_dir()).c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, &error);
    if (!forwarded) return std::unexpected("failed to forward arguments to the running instance: " + error_text(error));
    g_variant_unref(forwarded);
    g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
    app.exit_now(0);
}

void SingleInstance::cleanup() {
    if (!impl_->connection || impl_->registration == 0) return;
    GVariant* reply = g_dbus_connection_call_sync(impl_->connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", impl_->name.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply) g_variant_unref(reply);
    g_dbus_connection_flush_sync(impl_->connection, nullptr, nullptr);
}

} // namespace zelqa::shell
