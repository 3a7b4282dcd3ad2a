#include "shell/deep_link.hpp"
#include "base/sys/program_image.hpp"

#include <gio/gdesktopappinfo.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "base/sys/directories.hpp"
#include "base/sys/file_io.hpp"
#include "base/sys/os_error.hpp"
#include "shell/desktop_entry.hpp"
#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {
namespace {

constexpr const char* DEFAULT_APPLICATIONS = "Default Applications";

// mimeapps.list and our desktop entry are a few kilobytes; anything larger is not read.
constexpr std::size_t KEY_FILE_MAX_BYTES = 1024 * 1024;

// The file's text, empty when there is none. A FIFO, a device or a directory in its place is an
// error, never waited on.
std::expected<std::string, std::string> read_file(const std::string& path) {
    auto text = base::read_regular_file(path, KEY_FILE_MAX_BYTES);
    if (text) return std::move(*text);
    if (text.error().missing()) return std::string();
    return std::unexpected("cannot read " + path + ": " + text.error().text(KEY_FILE_MAX_BYTES));
}

// Replaces the file atomically, and only when its text changes.
std::expected<bool, std::string> write_if_changed(const std::string& path,
                                                  const std::string& text) {
    auto existing = read_file(path);
    if (existing && *existing == text) return false;
    GlibPtr<GError> error;
    if (!g_file_set_contents(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                             out(error))) {
        return std::unexpected(error_message(error, "cannot write " + path));
    }
    return true;
}

// Groups that GIO keeps when it rewrites mimeapps.list; a file with none of them it starts afresh.
constexpr const char* MIMEAPPS_GROUPS[] = {DEFAULT_APPLICATIONS, "Added Associations",
                                           "Removed Associations"};

// Makes the desktop entry at `entry_path` the default handler of `mime_type` in the user's
// mimeapps.list. GIO writes the file; it would wait on a FIFO in its place and would replace a
// file it cannot parse (or one without its groups), so those are left alone and reported here.
std::expected<void, std::string> set_default_handler(const std::string& mimeapps,
                                                     const std::string& mime_type,
                                                     const std::string& entry_path,
                                                     const std::string& entry_name) {
    auto text = read_file(mimeapps);
    if (!text) return std::unexpected(text.error());
    GlibPtr<GKeyFile> keys(g_key_file_new());
    GlibPtr<GError> error;
    if (!text->empty()) {
        if (!g_key_file_load_from_data(keys.get(), text->data(), text->size(), G_KEY_FILE_NONE,
                                       out(error))) {
            return std::unexpected(mimeapps + ": " + error_message(error, "not a valid key file"));
        }
        GlibPtr<gchar> first_group(g_key_file_get_start_group(keys.get()));
        if (first_group && std::ranges::none_of(MIMEAPPS_GROUPS, [&](const char* group) {
                return g_key_file_has_group(keys.get(), group);
            })) {
            return std::unexpected(mimeapps + ": none of its groups is a handler list");
        }
    }
    // Already ours: the user's file is not rewritten at every start.
    GlibPtr<gchar> current(
        g_key_file_get_string(keys.get(), DEFAULT_APPLICATIONS, mime_type.c_str(), nullptr));
    if (current && entry_name == current.get()) return {};

    GObjectPtr<GDesktopAppInfo> app(g_desktop_app_info_new_from_filename(entry_path.c_str()));
    if (!app) return std::unexpected(entry_path + ": not a desktop entry GIO can load");
    // Without this id GIO would save a copy of the entry under a name of its own.
    const char* id = g_app_info_get_id(G_APP_INFO(app.get()));
    if (!id || entry_name != id) {
        return std::unexpected(entry_path + ": not among the desktop's applications");
    }
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(app.get()), mime_type.c_str(), out(error))) {
        return std::unexpected(error_message(error, "cannot write " + mimeapps));
    }
    return {};
}

// Refreshes the desktop's cache of handlers when the tool is installed. Started and left alone:
// GLib's spawn without a child watch reaps the child through an intermediate process.
void refresh_desktop_database(const std::string& applications_dir) {
    GlibPtr<gchar> tool(g_find_program_in_path("update-desktop-database"));
    if (!tool) return;
    const gchar* argv[] = {tool.get(), "-q", applications_dir.c_str(), nullptr};
    g_spawn_async(nullptr, const_cast<gchar**>(argv), nullptr,
                  static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                  nullptr, nullptr, nullptr, nullptr);
}

} // namespace

std::expected<void, std::string> DeepLink::initialize(App& app, const nlohmann::json* settings) {
    launch_args_ = app.args();
    // The file a desktop should run for a link.
    program_ = base::program_image_path().value_or(std::filesystem::path()).string();
    app_name_ = app.context().config.app_name;
    entry_name_ = app.context().config.app_identifier + "-url-handler.desktop";
    if (!settings) return {};
    configured_ = true;
    const auto* desktop =
        settings->is_object() && settings->contains("desktop") ? &(*settings)["desktop"] : nullptr;
    if (desktop && desktop->is_object() && desktop->contains("schemes") &&
        (*desktop)["schemes"].is_array()) {
        for (const auto& scheme : (*desktop)["schemes"]) {
            if (scheme.is_string()) schemes_.push_back(scheme.get<std::string>());
        }
    }
    return {};
}

std::expected<void, std::string> DeepLink::register_all() {
    if (!configured_) return {};
    for (const auto& scheme : schemes_) {
        if (auto registered = register_scheme(scheme); !registered) return registered;
    }
    return {};
}

std::expected<void, std::string> DeepLink::register_scheme(std::string_view scheme) {
    if (!is_valid_url_scheme(scheme))
        return std::unexpected("`" + std::string(scheme) + "` is not a URL scheme");
    if (program_.empty()) return std::unexpected("the program's path is unknown");
    if (!g_utf8_validate(program_.data(), static_cast<gssize>(program_.size()), nullptr)) {
        return std::unexpected(
            "the program's path is not UTF-8 and cannot go into a desktop entry");
    }
    const std::string applications = std::string(g_get_user_data_dir()) + "/applications";
    if (auto made = base::make_directories(applications, 0700); !made) {
        return std::unexpected("cannot create " + applications + ": " +
                               base::os_error_text(made.error()));
    }
    // Every configured scheme is listed, so registering them one after the other converges on one
    // entry.
    std::vector<std::string> valid;
    for (const auto& s : schemes_) {
        if (is_valid_url_scheme(s)) valid.push_back(s);
    }
    if (std::find(valid.begin(), valid.end(), scheme) == valid.end()) valid.emplace_back(scheme);
    const std::string entry_path = applications + "/" + entry_name_;
    auto written = write_if_changed(entry_path, url_handler_entry(app_name_, program_, valid));
    if (!written) return std::unexpected(written.error());

    const std::string mimeapps = std::string(g_get_user_config_dir()) + "/mimeapps.list";
    if (auto set = set_default_handler(mimeapps, scheme_mime_type(scheme), entry_path, entry_name_);
        !set) {
        return set;
    }
    refresh_desktop_database(applications);
    return {};
}

std::optional<base::Url> DeepLink::single_link(const std::vector<std::string>& args) const {
    if (args.size() != 2) return std::nullopt;
    auto url = base::Url::parse(args[1]);
    if (!url) return std::nullopt;
    for (const auto& scheme : schemes_) {
        if (g_ascii_strcasecmp(url->scheme().c_str(), scheme.c_str()) == 0) return url;
    }
    return std::nullopt;
}

std::expected<std::vector<base::Url>, std::string> DeepLink::launch_urls() const {
    std::vector<base::Url> links;
    if (auto link = single_link(launch_args_)) links.push_back(std::move(*link));
    return links;
}

void DeepLink::on_open_url(Listener listener) {
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        first = listeners_.empty();
        listeners_.push_back(std::move(listener));
    }
    if (first) unheard_.release({}, [this](const std::string& payload) { announce(payload); });
}

void DeepLink::announce(const std::string& payload) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(mutex_);
        listeners = listeners_;
    }
    for (const auto& listener : listeners) listener(payload);
}

void DeepLink::handle_command_line(const std::vector<std::string>& args) {
    auto link = single_link(args);
    if (!link) return;
    {
        std::lock_guard lock(mutex_);
        current_ = link;
    }
    std::string payload = nlohmann::json::array({link->href()}).dump();
    if (unheard_.hold(payload)) return;
    announce(payload);
}

std::optional<base::Url> DeepLink::current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

} // namespace zelqa::shell
