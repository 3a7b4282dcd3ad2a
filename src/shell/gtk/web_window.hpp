/*
 * Declares a top-level GTK window around one WebKit view, joining the program's calls on the
 * window to what the page inside it does. GTK and WebKit signals arrive at static handlers, which
 * get back to the object through `data`, as a C callback carries no `this`. Some of what they
 * report has to outlast the signal, so fields keep the latest user action, the link under a
 * context menu and the navigation count. Both widget pointers start null, and create() belongs on
 * the GUI thread.
 */
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/gtk/hidden_popup.hpp"
#include "shell/gtk/program_load_watch.hpp"
#include "shell/navigation_count.hpp"
#include "shell/program_load.hpp"
#include "shell/user_input.hpp"
#include "shell/window.hpp"

namespace zelqa::shell {
class App;

// shared_from_this() works only once a std::shared_ptr owns the object; called from the
// constructor it throws std::bad_weak_ptr.
class WebWindow final : public Window, public std::enable_shared_from_this<WebWindow> {
public:
    WebWindow(App& app, WindowOptions options);
    ~WebWindow() override;
    // GUI thread.
    std::expected<void, std::string> create();

    [[nodiscard]] const std::string& label() const override;
    [[nodiscard]] const WindowOptions& options() const { return options_; }
    void show() override;
    void hide() override;
    void unminimize() override;
    void set_focus() override;
    // The outer result says whether the question could be answered, the inner bool is the answer:
    // `if (is_visible())` also passes for a hidden window, so check for an error first, then
    // dereference.
    std::expected<bool, std::string> is_visible() override;
    std::expected<bool, std::string> is_focused() override;
    void navigate(const std::string& url) override;
    std::uint64_t navigation_count() override;
    void navigate_unless_moved(const std::string& url, std::uint64_t since) override;
    void set_top_frame_script(std::string source) override;
    std::string url() override;
    void on_event(std::function<void(WindowEvent&)> handler) override;

private:
    void add_user_scripts(WebKitUserContentManager* content);
    gboolean decide_navigation(WebKitPolicyDecision* decision, WebKitNavigationAction* action);
    NewWindowAnswer request_new_window(WebKitNavigationAction* action);
    NewWindowAnswer answer_page(const NewWindowRequest& request);
    GtkWidget* hold_hidden_popup(WebKitNavigationAction* action);
    void open_link_by_menu(const std::string& url);
    void save_link_by_menu(const std::string& url);
    [[nodiscard]] bool is_user_action(GdkEvent* event);
    void receive_command(JSCValue* value, WebKitScriptMessageReply* reply);

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*,
                                     WebKitPolicyDecisionType, gpointer data);
    // WebKit opens the new page in the view returned here; null opens none.
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static gboolean on_user_input(GtkWidget*, GdkEvent* event, gpointer data);
    static void on_hidden(GtkWidget*, gpointer data);
    static void on_document_committed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean on_print(WebKitWebView*, WebKitPrintOperation*, gpointer data);
    static void on_menu_link_recorded(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      gpointer data);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer data);
    static void on_menu_link_activated(GSimpleAction*, GVariant*, gpointer data);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer data);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void on_history_changed(WebKitBackForwardList* list, WebKitBackForwardListItem* added,
                                   gpointer removed, gpointer data);
    // A load can end without committing, and NavigationCount skips history entries while one is
    // running: unless load_settled() is called then too, pushState navigations go uncounted until
    // a later load settles.
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                   gpointer data);
    // The signal comes from the web context, not from the view, so views sharing that context
    // raise it as well.
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer data);
    static void on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                  gpointer data);

    App& app_;
    WindowOptions options_;
    GtkWindow* window_ = nullptr;
    WebKitWebView* web_view_ = nullptr;
    std::vector<std::function<void(WindowEvent&)>> event_handlers_;
    // The latest user action in the shown document, none while the window is hidden; a page's
    // new-window and print requests are weighed against it.
    std::optional<std::chrono::steady_clock::time_point> last_user_action_;
    UserInput input_;
    // The link under the pointer when the page's latest context menu opened, and whether it asks to
    // be saved.
    struct PointedLink {
        std::string url;
        bool download = false;
    };
    std::optional<PointedLink> pointed_link_;
    // Say the count is 3: a program request makes it 4 at once, and own_load_begins() keeps that
    // load's start from making it 5. A load the page then starts does make it 5, so a conditional
    // navigation holding 4 fails its compare-exchange and the count stays at 5.
    NavigationCount navigations_;
    std::unique_ptr<ProgramLoadWatch> program_loads_;
    ProgramLoad program_load_;
    // Set while the new-window policy answers a page: a navigation it asks for is the page's.
    std::atomic<bool> answering_page_{false};
    std::unique_ptr<HiddenPopup> hidden_popup_;
};

} // namespace zelqa::shell
