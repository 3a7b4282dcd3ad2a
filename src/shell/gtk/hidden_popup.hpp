#pragma once
// The answer to a page's window opened without an address (window.open(''), then the address set
// once the page has it, as sign-in buttons do): a web view that is never shown. The program's page
// scripts keep out of it, so it holds no key to a command, and it refuses downloads, printing,
// dialogs and device permissions. Its first address goes to `route`; then, or after
// HIDDEN_POPUP_LIFETIME without one, or when the page closes it, it calls `done` from an idle
// callback, never from inside the engine's own signal.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <string>

#include "shell/gtk/gobject_ptr.hpp"

namespace zelqa::shell {

inline constexpr std::chrono::seconds HIDDEN_POPUP_LIFETIME{10};

class HiddenPopup {
public:
    HiddenPopup(WebKitWebView* opener, std::function<void(const std::string& url)> route,
                std::function<void()> done);
    ~HiddenPopup();
    HiddenPopup(const HiddenPopup&) = delete;
    HiddenPopup& operator=(const HiddenPopup&) = delete;

    [[nodiscard]] WebKitWebView* view() const { return view_.get(); }

private:
    void finish();

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer data);
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data);
    static void on_close(WebKitWebView*, gpointer data);

    GObjectPtr<WebKitWebView> view_; // our own (sunk) reference
    std::function<void(const std::string&)> route_;
    std::function<void()> done_;
    bool routed_ = false;
    gulong download_handler_ = 0;
    guint lifetime_source_ = 0;
    guint done_source_ = 0;
};

} // namespace zelqa::shell
