#include "shell/gtk/hidden_popup.hpp"

#include <string_view>

namespace zelqa::shell {
namespace {

// What a window opened without an address shows until the page sets one.
bool is_empty_address(std::string_view uri) { return uri.empty() || uri == "about:blank"; }

gboolean refuse_print(WebKitWebView*, WebKitPrintOperation*, gpointer) { return TRUE; }

// Nobody could see or answer a dialog here: handled, with the default answer.
gboolean refuse_dialog(WebKitWebView*, WebKitScriptDialog*, gpointer) { return TRUE; }

gboolean refuse_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
    webkit_permission_request_deny(request);
    return TRUE;
}

} // namespace

HiddenPopup::HiddenPopup(WebKitWebView* opener, std::function<void(const std::string&)> route,
                         std::function<void()> done)
    : route_(std::move(route)), done_(std::move(done)) {
    // The engine runs the opener's user scripts in a view it asked for, whatever content manager
    // the view is made with: those scripts keep out of windows that pages opened (WebWindow).
    view_ = GObjectPtr<WebKitWebView>(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, nullptr))));
    WebKitWebView* view = view_.get();
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view, "close", G_CALLBACK(on_close), this);
    g_signal_connect(view, "print", G_CALLBACK(refuse_print), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(refuse_dialog), nullptr);
    g_signal_connect(view, "permission-request", G_CALLBACK(refuse_permission), nullptr);
    download_handler_ = g_signal_connect(webkit_web_view_get_context(view), "download-started",
                                         G_CALLBACK(on_download_started), this);
    lifetime_source_ = g_timeout_add(
        static_cast<guint>(std::chrono::milliseconds(HIDDEN_POPUP_LIFETIME).count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<HiddenPopup*>(data);
            self->lifetime_source_ = 0;
            self->finish();
            return G_SOURCE_REMOVE;
        },
        this);
}

HiddenPopup::~HiddenPopup() {
    if (lifetime_source_) g_source_remove(lifetime_source_);
    if (done_source_) g_source_remove(done_source_);
    g_signal_handler_disconnect(webkit_web_view_get_context(view_.get()), download_handler_);
    g_signal_handlers_disconnect_by_data(view_.get(), this);
    // Our reference goes with view_; destroying ends the view's page now, whoever else holds it.
    gtk_widget_destroy(GTK_WIDGET(view_.get()));
}

void HiddenPopup::finish() {
    if (done_source_) return;
    done_source_ = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<HiddenPopup*>(data);
            self->done_source_ = 0;
            self->done_(); // may destroy this
            return G_SOURCE_REMOVE;
        },
        this);
}

gboolean HiddenPopup::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<HiddenPopup*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE; // only the empty page loads
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_empty_address(uri ? uri : "")) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Nothing else loads here: the first address is routed as a click on it would be.
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !self->routed_) {
        self->routed_ = true;
        self->route_(uri ? uri : "");
        self->finish();
    }
    return TRUE;
}

void HiddenPopup::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
    if (webkit_download_get_web_view(download) == static_cast<HiddenPopup*>(data)->view_.get())
        webkit_download_cancel(download);
}

void HiddenPopup::on_close(WebKitWebView*, gpointer data) {
    static_cast<HiddenPopup*>(data)->finish();
}

} // namespace zelqa::shell
