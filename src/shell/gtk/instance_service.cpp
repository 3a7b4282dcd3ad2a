/*
 * Gives one process a bus name and passes the launches of later processes to it. An instance comes
 * from connect(), which exports the object before claim() asks for the name, so a caller that
 * finds the name taken also finds the object. The first owner then runs context_ on a service
 * thread, where incoming calls, the loss of the bus and the retry timer are all dispatched; a
 * second one keeps its connection just for forward(). The mutex covers the swap of connection_ and
 * registration_ against release(), and no bus call is made while it is held.
 */
#include "shell/gtk/instance_service.hpp"

#include <mutex>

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

// With this flag a taken name is answered at once instead of putting this connection in a queue
// for it, so a second instance never inherits the name later.
constexpr guint32 DO_NOT_QUEUE = 4;
constexpr guint32 PRIMARY_OWNER = 1;
constexpr guint32 ALREADY_OWNER = 4;
// A bus that takes a connection but does not answer holds the service thread no longer than this.
constexpr int RECONNECT_CALL_TIMEOUT_MS = 5000;

// ALREADY_OWNER is the reply when the same connection asks again, so a repeated claim() still
// counts as first. A reply of 3, the name belonging to another connection, gives false.
bool owns(guint32 reply_code) { return reply_code == PRIMARY_OWNER || reply_code == ALREADY_OWNER; }

// Runs `work` on the thread-default context `context` for the length of the call.
template <typename F>
auto with_thread_default(GMainContext* context, F&& work) {
    g_main_context_push_thread_default(context);
    // A destructor does the pop, so it comes after the result of work() is made and also when
    // work() throws. GLib wants the pop on the thread that pushed, in reverse order.
    struct Pop {
        GMainContext* context;
        ~Pop() { g_main_context_pop_thread_default(context); }
    } pop{context};
    return work();
}

} // namespace

InstanceService::InstanceService(std::string name, std::string path, Handler handler, Notice notice)
    : name_(std::move(name)),
      path_(std::move(path)),
      handler_(std::move(handler)),
      notice_(std::move(notice)),
      context_(g_main_context_new()),
      stopping_(g_cancellable_new()) {}

std::unique_ptr<InstanceService> InstanceService::connect(std::string name, std::string path,
                                                          Handler handler, Notice notice) {
    std::unique_ptr<InstanceService> service(new InstanceService(
        std::move(name), std::move(path), std::move(handler), std::move(notice)));
    auto address = session_bus_address();
    if (!address) return nullptr;
    service->address_ = std::move(*address);
    // GDBus emits "closed" on the context that was the thread's default when the connection was
    // made. Opening it under context_ is what brings on_closed to the service thread.
    auto opened = with_thread_default(service->context_.get(),
                                      [&] { return open_private_bus(service->address_); });
    if (!opened) return nullptr;
    service->connection_ = std::move(*opened);
    service->registration_ = service->export_on(service->connection_.get());
    return service;
}

// The order matters: cancelling cuts short an attempt to open the bus, the join waits for the
// callback in progress, and just then are the timer, handler and registration taken down, with no
// other thread left to use them. An instance that never became first has no thread and goes
// straight to the teardown.
InstanceService::~InstanceService() {
    g_cancellable_cancel(stopping_.get());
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
    if (retry_) g_source_destroy(retry_.get());
    if (closed_handler_ != 0) g_signal_handler_disconnect(connection_.get(), closed_handler_);
    if (registration_ != 0) g_dbus_connection_unregister_object(connection_.get(), registration_);
}

// Returns 0 when the registration fails. An id is valid just on the connection that issued it, so
// registration_ must change together with connection_.
guint InstanceService::export_on(GDBusConnection* connection) {
    static const GlibPtr<GDBusNodeInfo> node(g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr));
    static const GDBusInterfaceVTable vtable{on_method_call, nullptr, nullptr, {}};
    // Calls are dispatched on the context that is the thread's default here.
    return with_thread_default(context_.get(), [&] {
        return g_dbus_connection_register_object(connection, path_.c_str(), node->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
    });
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
    // Replying consumes the invocation, which owns the parameters that cwd and each arg point
    // into, so the copies above have to come first. It also frees the caller before the handler
    // runs; while the handler runs, this thread dispatches nothing else.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    self->handler_(std::move(args), std::move(dir));
}

// An error means that the call itself failed. A name held by someone else is a normal reply code,
// which the caller checks with owns().
std::expected<guint32, std::string> InstanceService::request_name(GDBusConnection* connection,
                                                                  int timeout_ms) {
    GlibPtr<GError> error;
    // No cancellable: with one, GIO holds on to the connection until the calling thread's main
    // context runs again, which a caller outside a loop may never do, and the name stays taken.
    GlibPtr<GVariant> reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name_.c_str(), DO_NOT_QUEUE), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, out(error)));
    if (!reply) return std::unexpected(error_message(error, "unknown error"));
    guint32 code = 0;
    g_variant_get(reply.get(), "(u)", &code);
    return code;
}

std::expected<InstanceService::Claim, std::string> InstanceService::claim() {
    auto code = request_name(connection_.get(), -1);
    if (!code) return std::unexpected(code.error());
    if (owns(*code)) {
        if (!thread_.joinable()) {
            // The handler and the loop are set before the thread starts, so the thread sees both
            // without a lock. A close that happens in between waits in context_ until the loop
            // runs.
            watch_closed();
            loop_.reset(g_main_loop_new(context_.get(), FALSE));
            thread_ = std::thread([this] {
                with_thread_default(context_.get(), [this] { g_main_loop_run(loop_.get()); });
            });
        }
        return Claim::First;
    }
    // Another process owns the name: this one only calls it.
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    // Zero tells the destructor and release() that there is nothing to withdraw.
    registration_ = 0;
    return Claim::Second;
}

void InstanceService::watch_closed() {
    closed_handler_ = g_signal_connect(connection_.get(), "closed",
                                       G_CALLBACK(&InstanceService::on_closed), this);
}

void InstanceService::on_closed(GDBusConnection* connection, gboolean, GError*, gpointer data) {
    auto* self = static_cast<InstanceService*>(data);
    g_signal_handler_disconnect(connection, self->closed_handler_);
    self->closed_handler_ = 0;
    {
        std::lock_guard lock(self->state_mutex_);
        g_dbus_connection_unregister_object(connection, self->registration_);
        // While the bus is gone, zero makes release() return without calling a dead connection.
        self->registration_ = 0;
        if (self->released_) return;
    }
    // One timer at a fixed interval: the bus may be back in a moment or never.
    self->retry_.reset(g_timeout_source_new_seconds(RECONNECT_INTERVAL.count()));
    // A release() that comes after the check above still ends the search: the next tick finds
    // stopping_ cancelled, and reconnect() returns true.
    g_source_set_callback(
        self->retry_.get(),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<InstanceService*>(data);
            if (!self->reconnect()) return G_SOURCE_CONTINUE;
            self->retry_.reset();
            return G_SOURCE_REMOVE;
        },
        self, nullptr);
    g_source_attach(self->retry_.get(), self->context_.get());
}

// True means that the timer can stop, not that the name was won: it is also the result after a
// stop, a release or a loss to another owner. False, for no bus or no reply, leaves the timer
// running.
bool InstanceService::reconnect() {
    if (g_cancellable_is_cancelled(stopping_.get())) return true;
    auto opened = open_private_bus(address_, stopping_.get());
    if (!opened) return false;
    GObjectPtr<GDBusConnection> connection = std::move(*opened);
    const guint registration = export_on(connection.get());
    auto code = request_name(connection.get(), RECONNECT_CALL_TIMEOUT_MS);
    if (code && owns(*code)) {
        // Testing released_ and storing the connection under one lock leaves release() two
        // outcomes: it sees the new registration and gives the name back itself, or it came first
        // and the name is given back below.
        std::unique_lock lock(state_mutex_);
        if (!released_) {
            connection_ = std::move(connection);
            registration_ = registration;
            lock.unlock();
            // Nothing is missed by connecting this late, as "closed" is delivered through
            // context_, which this thread is not iterating here.
            watch_closed();
            return true;
        }
        // Released meanwhile: the name goes back at once, not when the connection ends.
        lock.unlock();
        release_name(connection.get());
        g_dbus_connection_unregister_object(connection.get(), registration);
        return true;
    }
    g_dbus_connection_unregister_object(connection.get(), registration);
    // The bus went again before it answered: keep looking.
    if (!code) return false;
    if (notice_) {
        notice_("the session bus came back, but another copy of the program owns " + name_ +
                " there now: launches go to that copy, and this one goes on without it");
    }
    return true;
}

std::expected<void, std::string> InstanceService::forward(const std::vector<std::string>& args,
                                                          const std::string& cwd) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
    // Arguments and folder names are bytes; the call carries them as text, bad bytes replaced.
    for (const auto& arg : args) g_variant_builder_add(&builder, "s", as_dbus_text(arg).c_str());
    GlibPtr<GError> error;
    // Arguments a and b with folder /tmp travel as (['a', 'b'], '/tmp'), the shape on_method_call
    // unpacks. Success means that the owner replied, not that its handler has finished. The flag
    // keeps the bus from starting a program to own the name.
    GlibPtr<GVariant> forwarded(g_dbus_connection_call_sync(
        connection_.get(), name_.c_str(), path_.c_str(), INTERFACE, "ExecuteCallback",
        g_variant_new("(ass)", &builder, as_dbus_text(cwd).c_str()), nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, out(error)));
    if (!forwarded) return std::unexpected(error_message(error, "unknown error"));
    g_dbus_connection_flush_sync(connection_.get(), nullptr, nullptr);
    return {};
}

// Failure is ignored, and the wait for a reply ends after 2000 ms.
void InstanceService::release_name(GDBusConnection* connection) {
    GlibPtr<GVariant> reply(g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000,
        nullptr, nullptr));
    g_dbus_connection_flush_sync(connection, nullptr, nullptr);
}

void InstanceService::release() {
    // A reconnection under way stops; one that already has the name gives it back.
    g_cancellable_cancel(stopping_.get());
    GObjectPtr<GDBusConnection> connection;
    {
        std::lock_guard lock(state_mutex_);
        released_ = true;
        if (registration_ == 0) return;
        // The copied reference keeps this connection alive through the blocking call below, which
        // runs without the lock.
        connection = connection_;
    }
    release_name(connection.get());
}

} // namespace zelqa::shell
