#include "shell/tray.hpp"

#include <dlfcn.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "base/sys/atomic_file.hpp"
#include "base/sys/directories.hpp"
#include "base/sys/os_error.hpp"
#include "shell/gtk/dbus.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gui_thread.hpp"

namespace zelqa::shell {
namespace {

// The indicator library's entry points, resolved at run time. Its types are GObjects, which is all
// this file needs to know about them.
struct IndicatorLibrary {
    using NewFn = GObject* (*)(const char* id, const char* icon_name, int category);
    using NewWithPathFn = GObject* (*)(const char* id, const char* icon_name, int category,
                                       const char* theme_path);
    using SetStatusFn = void (*)(GObject*, int status);
    using SetMenuFn = void (*)(GObject*, GtkMenu*);
    using SetTitleFn = void (*)(GObject*, const char*);

    static constexpr int CATEGORY_APPLICATION_STATUS = 0;
    static constexpr int STATUS_ACTIVE = 1;

    std::string soname;
    NewFn create = nullptr;
    NewWithPathFn create_with_path = nullptr; // absent from very old builds
    SetStatusFn set_status = nullptr;
    SetMenuFn set_menu = nullptr;
    SetTitleFn set_title = nullptr;
};

std::expected<const IndicatorLibrary*, std::string> indicator_library() {
    static std::once_flag once;
    static std::expected<IndicatorLibrary, std::string> loaded = std::unexpected("not loaded");
    std::call_once(once, [] {
        std::string errors;
        for (const char* soname : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
            // The handle is kept for the life of the process: the library registers GObject types.
            void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
            if (!handle) {
                if (!errors.empty()) errors += "; ";
                errors += dlerror();
                continue;
            }
            IndicatorLibrary lib;
            lib.soname = soname;
            lib.create =
                reinterpret_cast<IndicatorLibrary::NewFn>(dlsym(handle, "app_indicator_new"));
            lib.create_with_path = reinterpret_cast<IndicatorLibrary::NewWithPathFn>(
                dlsym(handle, "app_indicator_new_with_path"));
            lib.set_status = reinterpret_cast<IndicatorLibrary::SetStatusFn>(
                dlsym(handle, "app_indicator_set_status"));
            lib.set_menu = reinterpret_cast<IndicatorLibrary::SetMenuFn>(
                dlsym(handle, "app_indicator_set_menu"));
            lib.set_title = reinterpret_cast<IndicatorLibrary::SetTitleFn>(
                dlsym(handle, "app_indicator_set_title"));
            if (!lib.create || !lib.set_status || !lib.set_menu) {
                if (!errors.empty()) errors += "; ";
                errors += std::string(soname) + " lacks the indicator functions";
                continue;
            }
            loaded = std::move(lib);
            return;
        }
        loaded = std::unexpected("no tray indicator library could be loaded: " + errors);
    });
    if (!loaded) return std::unexpected(loaded.error());
    return &*loaded;
}

std::string errno_text(const std::string& what, int error) {
    return what + ": " + base::os_error_text(error);
}

// A directory only this user can enter: created 0700, or an existing one that is ours and not a
// link.
std::expected<void, std::string> ensure_private_dir(const std::string& dir) {
    if (auto made = base::make_directories(dir, 0700); !made)
        return std::unexpected(errno_text(dir, made.error()));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0) return std::unexpected(errno_text(dir, errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid())
        return std::unexpected(dir + ": not a private directory");
    if ((st.st_mode & 0777) != 0700 && chmod(dir.c_str(), 0700) != 0)
        return std::unexpected(errno_text(dir, errno));
    return {};
}

// Writes the picture as a PNG file of mode 0600 in a 0700 directory of the user's runtime
// directory. The file is replaced by a rename, so the desktop never reads a half-written icon.
std::expected<std::string, std::string> write_private_icon(const RgbaImage& image,
                                                           const std::string& dir,
                                                           const std::string& name) {
    if (image.width == 0 || image.height == 0 ||
        image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return std::unexpected("the tray image has no pixels");
    }
    if (auto ok = ensure_private_dir(dir); !ok) return std::unexpected(ok.error());

    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(
        image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
    GlibPtr<gchar> buffer;
    gsize size = 0;
    GlibPtr<GError> error;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), out(buffer), &size, "png", out(error), nullptr)) {
        return std::unexpected(error_message(error, "PNG encoding failed"));
    }

    const std::string path = dir + "/" + name + ".png";
    if (auto written = base::replace_file(path, std::string_view(buffer.get(), size), 0600);
        !written) {
        return std::unexpected(errno_text(path, written.error().error));
    }
    return path;
}

std::string canonical_dir(const std::string& dir) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(dir, error);
    return error ? dir : resolved.string();
}

// Without a status-notifier host the indicator library falls back to an XEmbed icon and looks for
// its theme path in the toolkit's icon search path, reading past the end of that list when the path
// is missing. Adding the path first keeps it in bounds, and lets the fallback icon find the picture
// by name.
void add_icon_search_path(const std::string& dir) {
    GtkIconTheme* theme = gtk_icon_theme_get_default();
    if (!theme) return;
    GlibPtr<gchar*> paths;
    gint count = 0;
    gtk_icon_theme_get_search_path(theme, out(paths), &count);
    bool present = false;
    for (gint i = 0; i < count; ++i) present = present || dir == paths.get()[i];
    if (!present) gtk_icon_theme_append_search_path(theme, dir.c_str());
}

// Delivers menu activations through the event loop, never from inside the toolkit's signal
// emission, so that a handler may end the loop or rebuild things safely.
struct MenuSink {
    std::function<void(const std::string&)> handler;
};

class GtkMenuItemHandle final : public MenuItem {
public:
    GtkMenuItemHandle(std::string id, GtkWidget* widget) : id_(std::move(id)), widget_(widget) {}
    ~GtkMenuItemHandle() override {
        // GTK objects are released on the GUI thread only: the reference goes with the posted work,
        // which is destroyed there (or kept unrun once the loop has ended).
        if (widget_) gui_thread::post([widget = std::move(widget_)] {});
    }

    [[nodiscard]] const std::string& id() const override { return id_; }
    void set_label(std::string_view label) override {
        gui_thread::call(
            [this, text = std::string(label)] { gtk_menu_item_set_label(item(), text.c_str()); });
    }
    [[nodiscard]] std::string label() const override {
        return gui_thread::call([this] {
                   const char* text = gtk_menu_item_get_label(item());
                   return std::string(text ? text : "");
               })
            .value_or(std::string());
    }
    [[nodiscard]] GtkWidget* widget() const { return widget_.get(); }

private:
    GtkMenuItem* item() const { return GTK_MENU_ITEM(widget_.get()); }
    std::string id_;
    GObjectPtr<GtkWidget> widget_;
};

class GtkMenuHandle final : public Menu {
public:
    GtkMenuHandle(GtkWidget* menu, std::shared_ptr<MenuSink> sink)
        : menu_(menu), sink_(std::move(sink)) {}
    [[nodiscard]] GtkMenu* menu() const { return GTK_MENU(menu_.get()); }
    [[nodiscard]] const std::shared_ptr<MenuSink>& sink() const { return sink_; }

private:
    GObjectPtr<GtkWidget> menu_;
    std::shared_ptr<MenuSink> sink_;
};

struct ActivateData {
    std::weak_ptr<MenuSink> sink;
    std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
    auto* activation = static_cast<ActivateData*>(data);
    auto copy = std::make_unique<ActivateData>(*activation);
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
            auto* d = static_cast<ActivateData*>(p);
            if (auto sink = d->sink.lock(); sink && sink->handler) sink->handler(d->id);
            return G_SOURCE_REMOVE;
        },
        copy.release(), [](gpointer p) { delete static_cast<ActivateData*>(p); });
}

constexpr const char* ITEM_INTERFACE = "org.kde.StatusNotifierItem";

class IndicatorTray final : public TrayIcon, public std::enable_shared_from_this<IndicatorTray> {
public:
    IndicatorTray(TrayOptions options, std::shared_ptr<GtkMenuHandle> menu)
        : options_(std::move(options)), menu_(std::move(menu)) {}

    std::expected<void, std::string> create(const IndicatorLibrary& lib) {
        std::string icon_name;
        std::string theme_dir;
        if (options_.icon) {
            theme_dir = std::string(g_get_user_runtime_dir()) + "/zelqa-ai";
            // A missing picture leaves the icon without one; it does not stop the tray.
            if (auto path = write_private_icon(*options_.icon, theme_dir, options_.id)) {
                icon_path_ = *path;
                icon_name = options_.id;
                theme_dir = canonical_dir(theme_dir);
                add_icon_search_path(theme_dir);
            }
        }
        GObject* indicator = nullptr;
        if (!icon_path_.empty() && lib.create_with_path) {
            // Hosts look the name up in the theme path: the name must come without directory or
            // extension.
            indicator = lib.create_with_path(options_.id.c_str(), icon_name.c_str(),
                                             IndicatorLibrary::CATEGORY_APPLICATION_STATUS,
                                             theme_dir.c_str());
        } else {
            // Without theme-path support the full path is the name, which hosts read as a file.
            indicator = lib.create(options_.id.c_str(), icon_path_.c_str(),
                                   IndicatorLibrary::CATEGORY_APPLICATION_STATUS);
        }
        if (!indicator) return std::unexpected("the tray icon could not be created");
        indicator_ = GObjectPtr<GObject>(indicator);
        if (lib.set_title) lib.set_title(indicator, options_.tooltip.c_str());
        lib.set_menu(indicator, menu_->menu());
        lib.set_status(indicator, IndicatorLibrary::STATUS_ACTIVE);
        menu_->sink()->handler = options_.on_menu_event;
        watch_primary_activation();
        return {};
    }

    [[nodiscard]] std::string icon_path() const override { return icon_path_; }

private:
    // The indicator library answers a host's middle click and scroll but not its primary
    // activation, which hosts send for a left click. This filter answers that call itself and
    // reports it as a left-button release. Filters run on the bus worker thread, so the work is
    // handed to the GUI thread.
    void watch_primary_activation() {
        if (options_.menu_on_left_click == MenuOnLeftClick::Open || !options_.on_icon_event) return;
        // The indicator library's own connection: the process's shared one.
        bus_ = shared_session_bus();
        if (!bus_) return;
        auto* weak = new std::weak_ptr<IndicatorTray>(weak_from_this());
        g_dbus_connection_add_filter(bus_.get(), &IndicatorTray::filter, weak, [](gpointer p) {
            delete static_cast<std::weak_ptr<IndicatorTray>*>(p);
        });
    }

    static GDBusMessage* filter(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                gpointer data) {
        if (!incoming ||
            g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL ||
            g_strcmp0(g_dbus_message_get_interface(message), ITEM_INTERFACE) != 0 ||
            g_strcmp0(g_dbus_message_get_member(message), "Activate") != 0) {
            return message;
        }
        // The indicator's object; the process has no other status-notifier item.
        const char* path = g_dbus_message_get_path(message);
        if (!path || !g_str_has_prefix(path, "/org/ayatana/NotificationItem/")) return message;
        auto tray = static_cast<std::weak_ptr<IndicatorTray>*>(data)->lock();
        if (!tray) return message;
        GObjectPtr<GDBusMessage> call(message); // consumed: nobody else answers it
        gui_thread::post([tray, call] {
            GObjectPtr<GDBusMessage> reply(g_dbus_message_new_method_reply(call.get()));
            // A bus that has gone takes nothing more; the reply is dropped.
            g_dbus_connection_send_message(tray->bus_.get(), reply.get(),
                                           G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
            TrayIconEvent event{TrayIconEventKind::Click, MouseButton::Left, MouseButtonState::Up};
            if (tray->options_.on_icon_event) tray->options_.on_icon_event(event);
        });
        return nullptr;
    }

    TrayOptions options_;
    std::shared_ptr<GtkMenuHandle> menu_;
    GObjectPtr<GObject> indicator_;
    GObjectPtr<GDBusConnection> bus_; // the shared session bus
    std::string icon_path_;
};

// Tray icons stay until the process ends.
std::vector<std::shared_ptr<IndicatorTray>>& live_trays() {
    static std::vector<std::shared_ptr<IndicatorTray>> trays;
    return trays;
}

} // namespace

std::expected<std::shared_ptr<MenuItem>, std::string> create_menu_item(std::string id,
                                                                       std::string label) {
    GtkWidget* widget = gtk_menu_item_new_with_label(label.c_str());
    if (!widget) return std::unexpected("failed to create the menu item `" + id + "`");
    g_object_ref_sink(widget);
    gtk_widget_set_sensitive(widget, TRUE);
    gtk_widget_show(widget);
    return std::make_shared<GtkMenuItemHandle>(std::move(id), widget);
}

std::expected<std::shared_ptr<Menu>, std::string> create_menu(
    const std::vector<MenuEntry>& entries) {
    GtkWidget* menu = gtk_menu_new();
    if (!menu) return std::unexpected("failed to create the menu");
    g_object_ref_sink(menu);
    auto handle = std::make_shared<GtkMenuHandle>(menu, std::make_shared<MenuSink>());
    for (const auto& entry : entries) {
        if (std::holds_alternative<MenuSeparator>(entry)) {
            GtkWidget* separator = gtk_separator_menu_item_new();
            gtk_widget_show(separator);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), separator);
            continue;
        }
        auto* item =
            dynamic_cast<GtkMenuItemHandle*>(std::get<std::shared_ptr<MenuItem>>(entry).get());
        if (!item) return std::unexpected("a menu entry is not a menu item of this toolkit");
        if (gtk_widget_get_parent(item->widget()))
            return std::unexpected("the menu item `" + item->id() + "` is already in a menu");
        g_signal_connect_data(
            item->widget(), "activate", G_CALLBACK(on_item_activate),
            new ActivateData{handle->sink(), item->id()},
            [](gpointer p, GClosure*) { delete static_cast<ActivateData*>(p); }, GConnectFlags{});
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item->widget());
    }
    return handle;
}

std::expected<std::shared_ptr<TrayIcon>, std::string> create_tray_icon(TrayOptions options) {
    auto menu = std::dynamic_pointer_cast<GtkMenuHandle>(options.menu);
    if (!menu) return std::unexpected("a tray icon needs a menu of this toolkit");
    auto lib = indicator_library();
    if (!lib) return std::unexpected(lib.error());
    auto tray = std::make_shared<IndicatorTray>(std::move(options), std::move(menu));
    if (auto created = tray->create(**lib); !created) return std::unexpected(created.error());
    live_trays().push_back(tray);
    return tray;
}

namespace {

std::uint32_t read_be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The toolkit's incremental loader shows a truncated file as far as it goes; the file is checked
// whole first: the signature, chunks with matching checksums, IHDR first and IEND last.
bool is_complete_png(std::span<const std::uint8_t> bytes) {
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || !std::equal(std::begin(SIGNATURE), std::end(SIGNATURE), bytes.begin()))
        return false;
    std::size_t offset = 8;
    bool first = true;
    while (bytes.size() - offset >= 12) {
        const std::uint32_t length = read_be32(bytes.data() + offset);
        if (length > bytes.size() - offset - 12) return false;
        const auto typed = bytes.subspan(offset + 4, 4 + length);
        if (crc32(typed) != read_be32(bytes.data() + offset + 8 + length)) return false;
        const std::string_view type(reinterpret_cast<const char*>(typed.data()), 4);
        if (first && type != "IHDR") return false;
        first = false;
        offset += 12 + length;
        if (type == "IEND") return offset == bytes.size();
    }
    return false;
}

} // namespace

std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    if (!is_complete_png(bytes)) return std::nullopt;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (!loader) return std::nullopt;
    bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader.get(), nullptr) && ok;
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (!pixbuf || gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
        gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        return std::nullopt;
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(gdk_pixbuf_get_width(pixbuf));
    image.height = static_cast<std::uint32_t>(gdk_pixbuf_get_height(pixbuf));
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
    image.rgba.reserve(static_cast<std::size_t>(image.width) * image.height * 4);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const guchar* row = pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const guchar* px =
                row + static_cast<std::size_t>(x) * static_cast<std::size_t>(channels);
            image.rgba.insert(image.rgba.end(),
                              {px[0], px[1], px[2], channels == 4 ? px[3] : guchar{255}});
        }
    }
    return image;
}

} // namespace zelqa::shell
