// The GTK window with its one web view: settings, user scripts, policy signals, downloads and the
// page-command channel.
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <charconv>
#include <memory>
#include <string>

#include "shell/app.hpp"
#include "shell/global_shortcut.hpp"
#include "shell/gtk/download_files.hpp"
#include "shell/gtk/drop_filter.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/web_window.hpp"
#include "shell/gtk/x11_focus.hpp"
#include "shell/gui_thread.hpp"
#include "shell/page_scripts/command_bridge_script.hpp"
#include "shell/page_scripts/menu_link_script.hpp"
#include "shell/window_size.hpp"

namespace zelqa::shell {
namespace {

struct DownloadState {
    WebWindow* window;
    bool failed = false;
    bool asked = false; // on_download_requested was asked: on_download_finished is owed
    bool ended = false; // "finished" came, after "failed" or not
    std::string url{};
    std::optional<std::string> chosen_path{};
    DownloadFiles files{};
};

// The work area of the monitor a new window opens on: GTK centres it on the one under the pointer.
GdkRectangle opening_work_area() {
    GdkRectangle area{};
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return area;
    GdkMonitor* monitor = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        monitor = gdk_display_get_monitor_at_point(display, x, y);
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return area;
    GdkRectangle geometry{};
    gdk_monitor_get_workarea(monitor, &area);
    gdk_monitor_get_geometry(monitor, &geometry);
    // A work area that a panel or window manager got wrong gives way to the monitor's size.
    const ScreenArea usable =
        usable_work_area({area.width, area.height}, {geometry.width, geometry.height});
    area.width = usable.width;
    area.height = usable.height;
    return area;
}

// Every size of the icon, so that the desktop need not scale one for its title bar, task bar or
// window switcher.
void set_icon(GtkWindow* window, const std::vector<config::WindowIcon>& sizes) {
    std::vector<GObjectPtr<GdkPixbuf>> pixbufs;
    GlibPtr<GList> list;
    for (const auto& icon : sizes) {
        GlibPtr<GBytes> bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
        pixbufs.emplace_back(gdk_pixbuf_new_from_bytes(
            bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
            static_cast<int>(icon.height), static_cast<int>(icon.width) * 4));
        list.reset(g_list_append(list.release(), pixbufs.back().get()));
    }
    if (list) gtk_window_set_icon_list(window, list.get());
}

// CSS numbers take a dot whatever the locale, and the toolkit sets the user's locale at start.
std::string css_alpha(std::uint8_t alpha) {
    char text[32];
    const auto written = std::to_chars(std::begin(text), std::end(text), alpha / 255.0);
    return std::string(text, written.ptr);
}

std::string uri_of(WebKitURIRequest* request) {
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    return uri ? uri : "";
}

} // namespace

WebWindow::WebWindow(App& app, WindowOptions options) : app_(app), options_(std::move(options)) {}

WebWindow::~WebWindow() = default;

std::expected<void, std::string> WebWindow::create() {
    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!window_) return std::unexpected("could not create the window");
    gtk_window_set_title(window_, options_.title.c_str());
    // A screen smaller than the window asks for gets a window that fits it.
    const GdkRectangle area = opening_work_area();
    const WindowSizes sizes =
        fit_to_work_area({options_.width, options_.height, options_.min_width, options_.min_height},
                         area.width, area.height);
    gtk_window_set_default_size(window_, sizes.width, sizes.height);
    gtk_window_set_resizable(window_, options_.resizable);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
    if (sizes.min_width > 0 || sizes.min_height > 0) {
        GdkGeometry hints{};
        hints.min_width = sizes.min_width;
        hints.min_height = sizes.min_height;
        gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    set_icon(window_, app_.context().default_window_icon);
    GdkRGBA background{options_.background.r / 255.0, options_.background.g / 255.0,
                       options_.background.b / 255.0, options_.background.a / 255.0};
    auto css = std::string("window { background-color: rgba(") +
               std::to_string(options_.background.r) + "," + std::to_string(options_.background.g) +
               "," + std::to_string(options_.background.b) + "," +
               css_alpha(options_.background.a) + "); }";
    GObjectPtr<GtkCssProvider> provider(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)),
                                   GTK_STYLE_PROVIDER(provider.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
    add_user_scripts(content.get());
    const std::string handler(COMMAND_MESSAGE_HANDLER);
    g_signal_connect(content.get(), ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content.get(), handler.c_str(), nullptr);
    const std::string menu_link_handler(MENU_LINK_HANDLER);
    g_signal_connect(content.get(), ("script-message-received::" + menu_link_handler).c_str(),
                     G_CALLBACK(on_menu_link_recorded), this);
    webkit_user_content_manager_register_script_message_handler_in_world(
        content.get(), menu_link_handler.c_str(), std::string(MENU_LINK_WORLD).c_str());

    web_view_ =
        WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared_web_context(app_),
                                     "user-content-manager", content.get(), nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(web_view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Pop-up blocking would stop a window-opening call made without a click (a timer, or after an
    // awaited fetch, as sign-in buttons do) before the new-window policy sees it. The policy
    // answers every call and never opens a window of its own, so nothing is blocked here.
    webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
    webkit_web_view_set_background_color(web_view_, &background);

    g_signal_connect(web_view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(web_view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(web_view_, "button-press-event", G_CALLBACK(on_user_input), this);
    g_signal_connect(web_view_, "touch-event", G_CALLBACK(on_user_input), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(on_user_input), this);
    g_signal_connect(window_, "key-release-event", G_CALLBACK(on_user_input), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_user_input), this);
    g_signal_connect(window_, "hide", G_CALLBACK(on_hidden), this);
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_document_committed), this);
    g_signal_connect(web_view_, "print", G_CALLBACK(on_print), this);
    filter_drops(web_view_);
    g_signal_connect(web_view_, "context-menu", G_CALLBACK(on_context_menu), this);
    g_signal_connect(web_view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(web_view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                     this);
    g_signal_connect(web_view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(webkit_web_view_get_back_forward_list(web_view_), "changed",
                     G_CALLBACK(on_history_changed), this);
    program_loads_ = std::make_unique<ProgramLoadWatch>(web_view_, [this] {
        navigations_.own_load_dropped();
        program_load_.not_started();
    });
    g_signal_connect(web_view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete_event), this);
    if (options_.on_download_requested || options_.on_download_finished) {
        g_signal_connect(webkit_web_view_get_context(web_view_), "download-started",
                         G_CALLBACK(on_download_started), this);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    navigations_.own_load_begins();
    program_load_.begins();
    webkit_web_view_load_uri(web_view_, options_.url.c_str());
    gtk_widget_show_all(GTK_WIDGET(window_));
    gtk_window_present(window_);
    return {};
}

void WebWindow::add_user_scripts(WebKitUserContentManager* content) {
    auto add = [content](const std::string& source) {
        if (source.empty()) return;
        // Only in the window the program loads: the hidden view that answers a page's window shares
        // this content manager (the engine gives it the opener's), and must not get them.
        const std::string guarded = "if (!window.opener) {\n" + source + "\n}";
        RefPtr<WebKitUserScript> script(
            webkit_user_script_new(guarded.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(content, script.get());
    };
    // The command bridge first: the components' scripts and the page may call it at once.
    add(command_bridge_script(app_.invoke_key()));
    for (const auto& script : app_.component_page_scripts()) add(script);
    add(options_.top_frame_script);
    RefPtr<WebKitUserScript> menu_link(webkit_user_script_new_for_world(
        std::string(MENU_LINK_SCRIPT).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, std::string(MENU_LINK_WORLD).c_str(), nullptr,
        nullptr));
    webkit_user_content_manager_add_script(content, menu_link.get());
}

const std::string& WebWindow::label() const { return options_.label; }

void WebWindow::show() {
    gui_thread::post([self = shared_from_this()] { gtk_widget_show(GTK_WIDGET(self->window_)); });
}
void WebWindow::hide() {
    gui_thread::post([self = shared_from_this()] { gtk_widget_hide(GTK_WIDGET(self->window_)); });
}
void WebWindow::unminimize() {
    gui_thread::post([self = shared_from_this()] { gtk_window_deiconify(self->window_); });
}
void WebWindow::set_focus() {
    gui_thread::post([self = shared_from_this()] {
        // present_with_time asks the window manager for focus even without a recent user event; the
        // server's time keeps the request from being older than the last focus change.
        gtk_window_present_with_time(self->window_, x11_focus_timestamp(GTK_WIDGET(self->window_)));
        gtk_widget_grab_focus(GTK_WIDGET(self->web_view_));
    });
}
std::expected<bool, std::string> WebWindow::is_visible() {
    return gui_thread::call_expected(
        [self = shared_from_this()]() -> std::expected<bool, std::string> {
            return gtk_widget_get_visible(GTK_WIDGET(self->window_)) != 0;
        });
}
std::expected<bool, std::string> WebWindow::is_focused() {
    return gui_thread::call_expected(
        [self = shared_from_this()]() -> std::expected<bool, std::string> {
            // While another client holds a keyboard grab (a global shortcut between its press and
            // release) GTK counts the window as inactive, though the X server's focus has not
            // moved; the server's answer wins.
            if (auto focused = x11_input_focus_within(GTK_WIDGET(self->window_))) return *focused;
            return gtk_window_is_active(self->window_) != 0;
        });
}
void WebWindow::navigate(const std::string& url) {
    navigations_.program_navigation();
    const bool for_page = answering_page_;
    gui_thread::post([self = shared_from_this(), url, for_page] {
        self->navigations_.own_load_begins();
        if (!for_page) self->program_load_.begins();
        self->program_loads_->load(url);
    });
}
std::uint64_t WebWindow::navigation_count() { return navigations_.now(); }
void WebWindow::navigate_unless_moved(const std::string& url, std::uint64_t since) {
    gui_thread::post([self = shared_from_this(), url, since] {
        if (!self->navigations_.program_navigation_since(since)) return;
        self->navigations_.own_load_begins();
        self->program_load_.begins();
        self->program_loads_->load(url);
    });
}
void WebWindow::set_top_frame_script(std::string source) {
    gui_thread::post([self = shared_from_this(), source = std::move(source)]() mutable {
        self->options_.top_frame_script = std::move(source);
        // All of them again, in their order: the command bridge stays ahead of the others.
        WebKitUserContentManager* content =
            webkit_web_view_get_user_content_manager(self->web_view_);
        webkit_user_content_manager_remove_all_scripts(content);
        self->add_user_scripts(content);
    });
}
std::string WebWindow::url() {
    return gui_thread::call([self = shared_from_this()] {
               const char* uri = webkit_web_view_get_uri(self->web_view_);
               return std::string(uri ? uri : "");
           })
        .value_or(std::string());
}
void WebWindow::on_event(std::function<void(WindowEvent&)> handler) {
    gui_thread::post([self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->event_handlers_.push_back(std::move(handler));
    });
}

gboolean WebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    WindowEvent event(WindowEventKind::CloseRequested);
    for (auto& handler : self->event_handlers_) handler(event);
    return event.close_prevented() ? TRUE : FALSE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(nav);
        // Asked for the top frame and sub-frames alike.
        return self->decide_navigation(decision, action);
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        self->request_new_window(webkit_navigation_policy_decision_get_navigation_action(nav));
        // The program opens no window of its own; the handler routes the address.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    default:
        // Responses are the web view's own affair (downloads start from there).
        return FALSE;
    }
}

gboolean WebWindow::decide_navigation(WebKitPolicyDecision* decision,
                                      WebKitNavigationAction* action) {
    const std::string url = uri_of(webkit_navigation_action_get_request(action));
    if (options_.on_navigation &&
        !options_.on_navigation(NavigationRequest{
            url, webkit_navigation_action_is_user_gesture(action) != 0, last_user_action_,
            program_load_.current(), gtk_widget_get_visible(GTK_WIDGET(window_)) != 0})) {
        if (webkit_navigation_action_is_redirect(action)) program_load_.redirect_refused(url);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    // Script-opened windows (window.open, and the bridge script's routed links) arrive here, not as
    // a new-window policy decision. The policy answers them all; the only web view ever created is
    // the hidden one for a window opened without an address.
    auto* self = static_cast<WebWindow*>(data);
    if (self->request_new_window(action) != NewWindowAnswer::Hidden || self->hidden_popup_)
        return nullptr;
    return self->hold_hidden_popup(action);
}

NewWindowAnswer WebWindow::request_new_window(WebKitNavigationAction* action) {
    NewWindowRequest request{uri_of(webkit_navigation_action_get_request(action)),
                             webkit_navigation_action_is_user_gesture(action) != 0,
                             last_user_action_};
    if (request.url.empty()) request.url = "about:blank";
    return answer_page(request);
}

NewWindowAnswer WebWindow::answer_page(const NewWindowRequest& request) {
    if (!options_.on_new_window) return NewWindowAnswer::Deny;
    // The policy may navigate this window in answer: that load is the page's, not the program's.
    answering_page_ = true;
    const NewWindowAnswer answer = options_.on_new_window(request);
    answering_page_ = false;
    return answer;
}

GtkWidget* WebWindow::hold_hidden_popup(WebKitNavigationAction* action) {
    // The address comes later (after the sign-in button's own fetch, say): it is weighed against
    // the action that opened the window, not whatever happened in between.
    NewWindowRequest opened{"", webkit_navigation_action_is_user_gesture(action) != 0,
                            last_user_action_};
    hidden_popup_ = std::make_unique<HiddenPopup>(
        web_view_,
        [this, opened](const std::string& url) mutable {
            opened.url = url;
            answer_page(opened);
        },
        [this] { hidden_popup_.reset(); });
    return GTK_WIDGET(hidden_popup_->view());
}

void WebWindow::open_link_by_menu(const std::string& url) {
    // Picking the item is the click that the request answers, however long the menu stayed open.
    last_user_action_ = std::chrono::steady_clock::now();
    answer_page(NewWindowRequest{url, true, last_user_action_});
}

void WebWindow::save_link_by_menu(const std::string& url) {
    // The download takes the path every download takes; the view keeps its page.
    GObjectPtr<WebKitDownload> download(webkit_web_view_download_uri(web_view_, url.c_str()));
}

namespace {

struct MenuLink {
    std::weak_ptr<WebWindow> window;
    std::string url;
    bool save = false;
};

} // namespace

void WebWindow::on_menu_link_activated(GSimpleAction*, GVariant*, gpointer data) {
    const auto* link = static_cast<MenuLink*>(data);
    auto window = link->window.lock();
    if (!window) return;
    if (link->save) {
        window->save_link_by_menu(link->url);
    } else {
        window->open_link_by_menu(link->url);
    }
}

void WebWindow::on_menu_link_recorded(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->pointed_link_.reset();
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_object(value)) return;
    GObjectPtr<JSCValue> url(jsc_value_object_get_property(value, "url"));
    GObjectPtr<JSCValue> download(jsc_value_object_get_property(value, "download"));
    if (!jsc_value_is_string(url.get())) return;
    GlibPtr<char> text(jsc_value_to_string(url.get()));
    self->pointed_link_ = PointedLink{text.get(), jsc_value_to_boolean(download.get()) != 0};
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    const auto pointed = std::exchange(self->pointed_link_, std::nullopt);
    // The engine's own "Open Link" follows the link in this view, where the navigation policy
    // cancels an address that leaves the app and mostly opens it nowhere. Ours asks as a left click
    // on such a link does, through the new-window policy, which shows a workspace address in the
    // window and hands any other web address to the system browser.
    const char* uri = webkit_hit_test_result_context_is_link(hit)
                          ? webkit_hit_test_result_get_link_uri(hit)
                          : nullptr;
    if (!uri) return FALSE;
    // A link that asks to be saved is saved, as a left click saves it; both engine items would show
    // the file in place of the page.
    const bool save = pointed && pointed->download && pointed->url == uri;
    gint position = 0;
    for (GList* item = webkit_context_menu_get_items(menu); item; ++position) {
        auto* stock = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        item = item->next;
        const auto action = webkit_context_menu_item_get_stock_action(stock);
        const char* label = action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK ? "_Open Link"
                            : save && action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW
                                ? "Open Link in New _Window"
                                : nullptr;
        if (!label) continue;
        GObjectPtr<GSimpleAction> gaction(g_simple_action_new("open-link", nullptr));
        auto link = std::make_unique<MenuLink>(MenuLink{self->weak_from_this(), uri, save});
        g_signal_connect_data(
            gaction.get(), "activate", G_CALLBACK(on_menu_link_activated), link.release(),
            [](gpointer p, GClosure*) { delete static_cast<MenuLink*>(p); }, G_CONNECT_DEFAULT);
        webkit_context_menu_remove(menu, stock);
        webkit_context_menu_insert(
            menu,
            webkit_context_menu_item_new_from_gaction(G_ACTION(gaction.get()), label, nullptr),
            position);
    }
    return FALSE;
}

gboolean WebWindow::on_user_input(GtkWidget*, GdkEvent* event, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (self->is_user_action(event)) self->last_user_action_ = std::chrono::steady_clock::now();
    return FALSE;
}

namespace {

// The toggle's combination, should it reach the window (its grab taken by another client).
bool is_global_shortcut(const GdkEventKey& key) {
    static const Hotkey hotkey = Hotkey::alt_shift_space();
    static const guint keyval = gdk_keyval_from_name(hotkey.key.c_str());
    const std::pair<unsigned, Modifier> bits[] = {{GDK_SHIFT_MASK, Modifier::Shift},
                                                  {GDK_CONTROL_MASK, Modifier::Control},
                                                  {GDK_MOD1_MASK, Modifier::Alt},
                                                  {GDK_SUPER_MASK, Modifier::Super}};
    unsigned held = 0;
    for (auto [mask, modifier] : bits) {
        if (key.state & mask) held |= static_cast<unsigned>(modifier);
    }
    return gdk_keyval_to_lower(key.keyval) == keyval && held == hotkey.modifiers;
}

std::optional<TouchPhase> touch_phase(GdkEventType type) {
    switch (type) {
    case GDK_TOUCH_BEGIN: return TouchPhase::Begin;
    case GDK_TOUCH_UPDATE: return TouchPhase::Update;
    case GDK_TOUCH_END: return TouchPhase::End;
    case GDK_TOUCH_CANCEL: return TouchPhase::Cancel;
    default: return std::nullopt;
    }
}

} // namespace

bool WebWindow::is_user_action(GdkEvent* event) {
    GtkWidget* view = GTK_WIDGET(web_view_);
    switch (event->type) {
    // Only the press itself: the double- and triple-click events that follow it are the same
    // action. A click on a page dialog, a child of the view, is the dialog's.
    case GDK_BUTTON_PRESS: return gtk_get_event_widget(event) == view;
    case GDK_KEY_PRESS: {
        const GdkEventKey& key = event->key;
        return input_.key_pressed(KeyPress{
            key.hardware_keycode, key.time, gdk_keyval_to_lower(key.keyval), key.is_modifier != 0,
            is_global_shortcut(key), gtk_window_get_focus(window_) == view});
    }
    case GDK_KEY_RELEASE: input_.key_released(event->key.hardware_keycode); return false;
    case GDK_FOCUS_CHANGE:
        if (!event->focus_change.in) input_.focus_left();
        return false;
    default:
        if (auto phase = touch_phase(event->type)) {
            const GdkEventTouch& touch = event->touch;
            return input_.touch(*phase, reinterpret_cast<std::uintptr_t>(touch.sequence), touch.x,
                                touch.y) &&
                   gtk_get_event_widget(event) == view;
        }
        return false;
    }
}

void WebWindow::on_hidden(GtkWidget*, gpointer data) {
    // Nothing the user did before the window went away answers what its page asks afterwards.
    auto* self = static_cast<WebWindow*>(data);
    self->last_user_action_.reset();
    self->input_.focus_left();
}

void WebWindow::on_document_committed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // An action belongs to the document it happened in. Not at the start of the load: a click that
    // submits a form is still the answer when the server sends it on to sign in.
    if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebWindow*>(data)->last_user_action_.reset();
}

gboolean WebWindow::on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data) {
    // TRUE stops the engine's print dialog.
    auto* self = static_cast<WebWindow*>(data);
    return self->options_.on_print &&
           !self->options_.on_print(PrintRequest{self->last_user_action_});
}

gboolean WebWindow::on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                          gpointer) {
    // No page is granted camera, microphone, location, notifications or any other device
    // permission.
    webkit_permission_request_deny(request);
    return TRUE;
}

void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->navigations_.load_settled();
    // The program's own end of a stuck page is no crash: it loads the program's address itself.
    if (self->program_loads_->process_ended()) return;
    if (!self->options_.on_web_process_terminated) return;
    std::string words = "ended";
    switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: words = "crashed"; break;
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: words = "exceeded its memory limit"; break;
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: words = "was ended on request"; break;
    }
    self->options_.on_web_process_terminated(words);
}

namespace {

LoadFailureKind load_failure_kind(const GError* error) {
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
        return LoadFailureKind::Cancelled;
    // A response that becomes a download ends its load as "interrupted by policy change".
    if (error->domain == WEBKIT_POLICY_ERROR ||
        g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD))
        return LoadFailureKind::Interrupted;
    // The engine signals a refused certificate first (load-failed-with-tls-errors), then fails the
    // load with the TLS error.
    if (error->domain == G_TLS_ERROR) return LoadFailureKind::Certificate;
    return LoadFailureKind::Failed;
}

} // namespace

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    // Emitted for the main frame only; a redirect is WEBKIT_LOAD_REDIRECTED within the same load.
    auto* self = static_cast<WebWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        self->navigations_.load_started();
        self->program_loads_->started();
        self->program_load_.load_started();
    } else if (event == WEBKIT_LOAD_COMMITTED || event == WEBKIT_LOAD_FINISHED) {
        self->navigations_.load_settled();
    }
    if (event == WEBKIT_LOAD_COMMITTED) {
        self->program_load_.committed();
        // A window opened by the document that is gone has nothing left to answer.
        self->hidden_popup_.reset();
    }
}

void WebWindow::on_history_changed(WebKitBackForwardList* list, WebKitBackForwardListItem* added,
                                   gpointer, gpointer data) {
    // An entry is added for the main frame's and the sub-frames' navigations alike; a sub-frame's
    // keeps the address of the entry before it.
    if (!added) return;
    WebKitBackForwardListItem* before = webkit_back_forward_list_get_back_item(list);
    const bool moved = !before || g_strcmp0(webkit_back_forward_list_item_get_uri(added),
                                            webkit_back_forward_list_item_get_uri(before)) != 0;
    auto* self = static_cast<WebWindow*>(data);
    if (self->navigations_.history_entry_added(moved)) {
        self->program_loads_->started();
        self->program_load_.not_started();
    }
}

gboolean WebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (!self->options_.on_load_failed || !error) return FALSE;
    LoadFailure failure{uri ? uri : "", error->message ? error->message : "",
                        load_failure_kind(error)};
    if (auto refused = self->program_load_.take_refused_redirect()) {
        failure.url = std::move(*refused);
        failure.kind = LoadFailureKind::RedirectRefused;
    }
    return self->options_.on_load_failed(failure) ? TRUE : FALSE;
}

namespace {

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    const auto& decide = state->window->options().on_download_requested;
    if (!decide) return FALSE;
    DownloadRequested event{uri_of(webkit_download_get_request(download)),
                            suggested ? suggested : ""};
    state->url = event.url;
    state->asked = true;
    state->chosen_path = decide(event);
    if (!state->chosen_path) return FALSE;
    state->files.expect(*state->chosen_path);
    webkit_download_set_destination(download, state->chosen_path->c_str());
    return TRUE;
}

// Emitted once the engine has created the destination file and opened its part file.
void on_created_destination(WebKitDownload*, gchar*, gpointer data) {
    static_cast<DownloadState*>(data)->files.created();
}

void on_download_failed(WebKitDownload*, GError*, gpointer data) {
    static_cast<DownloadState*>(data)->failed = true;
}

// libsoup reads the body of a response that closes its connection up to the end of the stream, even
// when the server announced a longer body, and WebKit then reports the cut-off file as finished.
// Shorter than its announced length (and not re-encoded on the way), the file is incomplete.
bool cut_short(WebKitDownload* download) {
    WebKitURIResponse* response = webkit_download_get_response(download);
    SoupMessageHeaders* headers =
        response ? webkit_uri_response_get_http_headers(response) : nullptr;
    if (!headers || soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
        return false;
    const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return false;
    return webkit_download_get_received_data_length(download) <
           static_cast<guint64>(soup_message_headers_get_content_length(headers));
}

// "finished" follows "failed" too, so the outcome is reported exactly once, here.
void on_download_finished(WebKitDownload* download, gpointer data) {
    auto* state = static_cast<DownloadState*>(data);
    state->ended = true;
    const char* dest = webkit_download_get_destination(download);
    if (!state->failed && cut_short(download)) {
        state->failed = true;
        // WebKit removes the partial file of a failed download; this one goes the same way.
        if (dest) g_unlink(dest);
    }
    const auto& finished = state->window->options().on_download_finished;
    if (!finished) return;
    finished(DownloadFinished{uri_of(webkit_download_get_request(download)),
                              dest ? std::optional<std::string>(dest) : std::nullopt,
                              !state->failed, state->chosen_path});
}

// The engine drops a download without "failed" or "finished" when its network process ends under
// it, and leaves the files it had begun. Such a download failed: its files go, and it is reported.
void on_download_dropped(gpointer data, GClosure*) {
    std::unique_ptr<DownloadState> state(static_cast<DownloadState*>(data));
    if (state->ended || !state->asked) return;
    state->files.remove();
    const auto& finished = state->window->options().on_download_finished;
    if (!finished) return;
    finished(DownloadFinished{state->url, std::nullopt, false, state->chosen_path, true});
}

} // namespace

void WebWindow::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    if (webkit_download_get_web_view(download) != self->web_view_) return;
    auto* state = new DownloadState{.window = self};
    webkit_download_set_allow_overwrite(download, FALSE);
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), state);
    g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), state);
    g_signal_connect(download, "failed", G_CALLBACK(on_download_failed), state);
    // The state goes with the download; a download that never finished is reported there.
    g_signal_connect_data(download, "finished", G_CALLBACK(on_download_finished), state,
                          on_download_dropped, G_CONNECT_DEFAULT);
}

void WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<WebWindow*>(data);
    self->receive_command(value, reply);
}

void WebWindow::receive_command(JSCValue* value, WebKitScriptMessageReply* reply) {
    GlibPtr<gchar> json_text(jsc_value_to_json(value, 0));
    auto message = decode_bridge_message(json_text ? json_text.get() : "null", app_.invoke_key());
    // A request with a wrong key is dropped without a reply.
    if (!message && message.error().fault == BridgeFault::Drop) return;

    auto reply_ref = RefPtr<WebKitScriptMessageReply>::ref(reply);
    auto context = GObjectPtr<JSCContext>::ref(jsc_value_get_context(value));
    // The sink runs once, on any thread; the references move on to the GUI thread and are dropped
    // there.
    Responder responder([reply_ref = std::move(reply_ref), context = std::move(context)](
                            bool ok, std::string payload) mutable {
        gui_thread::post([reply_ref = std::move(reply_ref), context = std::move(context), ok,
                          payload = std::move(payload)] {
            // The page-side bridge turns {ok:false} into a rejection carrying the plain error text.
            auto text = bridge_reply(ok, payload);
            GObjectPtr<JSCValue> result(jsc_value_new_from_json(context.get(), text.c_str()));
            webkit_script_message_reply_return_value(reply_ref.get(), result.get());
        });
    });
    if (!message) {
        responder.reject(message.error().text);
        return;
    }
    // The access check goes by the top-level page the web view shows and by the document that
    // posted.
    const char* page = webkit_web_view_get_uri(web_view_);
    app_.handle_command(CommandRequest{std::move(message->command), std::move(message->args),
                                       page ? page : "", options_.label, std::move(responder),
                                       std::move(message->document_url)});
}

} // namespace zelqa::shell
