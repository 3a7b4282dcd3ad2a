#include "shell/gtk/program_load_watch.hpp"

#include <string_view>
#include <utility>
#include <vector>

namespace zelqa::shell {
namespace {

// The engine shows a page's dialog as a widget of its own inside the view, which closing the dialog
// through the API leaves in place (and ending the web process too): it is found by its type.
constexpr std::string_view ENGINE_DIALOG_TYPE = "WebKitScriptDialogImpl";

std::vector<GtkWidget*> engine_dialogs(WebKitWebView* view) {
    std::vector<GtkWidget*> found;
    gtk_container_forall(
        GTK_CONTAINER(view),
        [](GtkWidget* child, gpointer list) {
            if (G_OBJECT_TYPE_NAME(child) == ENGINE_DIALOG_TYPE)
                static_cast<std::vector<GtkWidget*>*>(list)->push_back(child);
        },
        &found);
    return found;
}

} // namespace

ProgramLoadWatch::ProgramLoadWatch(WebKitWebView* view, std::function<void()> stayed)
    : view_(GObjectPtr<WebKitWebView>::ref(view)), stayed_(std::move(stayed)) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), this);
    g_signal_connect(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
}

ProgramLoadWatch::~ProgramLoadWatch() {
    disarm();
    drop_prompt();
    g_signal_handlers_disconnect_by_data(view_.get(), this);
}

void ProgramLoadWatch::load(const std::string& url) {
    close_page_dialog();
    pending_ = url;
    webkit_web_view_load_uri(view_.get(), url.c_str());
    // A later load keeps the first one's deadline: asking again gives a stuck page no more time.
    if (process_gone_ || prompt_ || timer_) return;
    if (!webkit_web_view_get_is_web_process_responsive(view_.get())) return end_stuck_process();
    timer_ = g_timeout_add(static_cast<guint>(PROGRAM_LOAD_GRACE.count()), on_grace_over, this);
}

void ProgramLoadWatch::started() {
    pending_.reset();
    process_gone_ = false;
    disarm();
}

bool ProgramLoadWatch::process_ended() {
    process_gone_ = true;
    disarm();
    drop_prompt();
    close_page_dialog();
    return ending_;
}

gboolean ProgramLoadWatch::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog,
                                            gpointer data) {
    auto* self = static_cast<ProgramLoadWatch*>(data);
    if (!self->pending_) {
        // The engine shows it; a load of the program's closes it.
        self->page_dialog_ = RefPtr<WebKitScriptDialog>::ref(dialog);
        return FALSE;
    }
    if (webkit_script_dialog_get_dialog_type(dialog) ==
        WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
        self->ask_to_leave(dialog);
        return TRUE;
    }
    // Refused: the page gets the answer of a dismissed dialog at once.
    return TRUE;
}

void ProgramLoadWatch::on_responsive(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<ProgramLoadWatch*>(data);
    if (self->pending_ && !self->prompt_ && !self->process_gone_ &&
        !webkit_web_view_get_is_web_process_responsive(self->view_.get()))
        self->end_stuck_process();
}

gboolean ProgramLoadWatch::on_grace_over(gpointer data) {
    auto* self = static_cast<ProgramLoadWatch*>(data);
    self->timer_ = 0;
    self->end_stuck_process();
    return G_SOURCE_REMOVE;
}

void ProgramLoadWatch::ask_to_leave(WebKitScriptDialog* dialog) {
    // The user may take their time over a draft: nothing ends the page while they decide.
    disarm();
    drop_prompt();
    prompt_dialog_ = RefPtr<WebKitScriptDialog>::ref(dialog);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view_.get()));
    prompt_ = gtk_message_dialog_new(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr,
                                     GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                                     "Leave page?");
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(prompt_), "%s",
                                             "Changes you made may not be saved.");
    gtk_window_set_title(GTK_WINDOW(prompt_), "Leave page?");
    gtk_dialog_add_buttons(GTK_DIALOG(prompt_), "_Stay on Page", GTK_RESPONSE_CANCEL, "_Leave Page",
                           GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(prompt_), GTK_RESPONSE_CANCEL);
    g_signal_connect(prompt_, "response", G_CALLBACK(on_prompt_answer), this);
    gtk_widget_show(prompt_);
}

void ProgramLoadWatch::on_prompt_answer(GtkDialog*, gint response, gpointer data) {
    auto* self = static_cast<ProgramLoadWatch*>(data);
    const bool leave = response == GTK_RESPONSE_ACCEPT;
    webkit_script_dialog_confirm_set_confirmed(self->prompt_dialog_.get(), leave ? TRUE : FALSE);
    self->drop_prompt();
    if (!self->pending_) return;
    if (leave) {
        self->timer_ =
            g_timeout_add(static_cast<guint>(PROGRAM_LOAD_GRACE.count()), on_grace_over, self);
        return;
    }
    self->pending_.reset();
    if (self->stayed_) self->stayed_();
}

void ProgramLoadWatch::drop_prompt() {
    if (prompt_dialog_) webkit_script_dialog_close(prompt_dialog_.get());
    prompt_dialog_ = {};
    if (!prompt_) return;
    g_signal_handlers_disconnect_by_data(prompt_, this);
    gtk_widget_destroy(std::exchange(prompt_, nullptr));
}

void ProgramLoadWatch::close_page_dialog() {
    const auto widgets = engine_dialogs(view_.get());
    // Closed first, so that the page goes on with a dismissed dialog's answer.
    if (!widgets.empty() && page_dialog_) webkit_script_dialog_close(page_dialog_.get());
    page_dialog_ = {};
    for (GtkWidget* widget : widgets) gtk_widget_destroy(widget);
}

void ProgramLoadWatch::end_stuck_process() {
    disarm();
    if (!pending_) return;
    const std::string url = std::move(*pending_);
    pending_.reset();
    // Emits web-process-terminated before it returns; the program's own end is no crash.
    ending_ = true;
    webkit_web_view_terminate_web_process(view_.get());
    ending_ = false;
    // One fresh process per load: the page it shows cannot make the program end it again.
    webkit_web_view_load_uri(view_.get(), url.c_str());
}

void ProgramLoadWatch::disarm() {
    if (timer_) g_source_remove(std::exchange(timer_, 0));
}

} // namespace zelqa::shell
