#pragma once
// The program's own loads of a web view, seen through when the page is stuck in a script (a busy
// loop, a loop of dialogs), which would hold them off for good: when the page's web process has not
// started the load within PROGRAM_LOAD_GRACE, or the engine finds it unresponsive, the process is
// ended and the address loaded in a fresh one. While such a load is pending, the page's dialogs are
// refused and an open one is closed; a "Leave page?" prompt that the load raises is the user's to
// answer, and no timer runs while it is open.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

inline constexpr std::chrono::milliseconds PROGRAM_LOAD_GRACE{5000};

class ProgramLoadWatch {
public:
    // `stayed` runs when the user answers the prompt with "Stay": the load will not start.
    ProgramLoadWatch(WebKitWebView* view, std::function<void()> stayed);
    ~ProgramLoadWatch();
    ProgramLoadWatch(const ProgramLoadWatch&) = delete;
    ProgramLoadWatch& operator=(const ProgramLoadWatch&) = delete;

    // GUI thread, for each: the program loads `url` in the main frame.
    void load(const std::string& url);
    // The main frame started a load, or moved within its document: nothing is pending.
    void started();
    // The view's web process ended; true when the program ended it itself (no crash).
    bool process_ended();

private:
    static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data);
    static void on_responsive(GObject*, GParamSpec*, gpointer data);
    static gboolean on_grace_over(gpointer data);
    static void on_prompt_answer(GtkDialog*, gint response, gpointer data);
    void ask_to_leave(WebKitScriptDialog* dialog);
    void drop_prompt();
    void close_page_dialog();
    void end_stuck_process();
    void disarm();

    GObjectPtr<WebKitWebView> view_; // held, so that the handlers can be taken off it at the end
    std::function<void()> stayed_;
    std::optional<std::string> pending_; // the address of the program's load that has not started
    guint timer_ = 0;
    bool ending_ = false;       // the program is ending the web process itself
    bool process_gone_ = false; // the next load starts a fresh web process: nothing can be stuck
    RefPtr<WebKitScriptDialog> page_dialog_; // the last page dialog the engine showed
    GtkWidget* prompt_ = nullptr;            // our "Leave page?" while it is open
    RefPtr<WebKitScriptDialog> prompt_dialog_;
};

} // namespace zelqa::shell
