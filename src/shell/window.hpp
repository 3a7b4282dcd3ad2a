#pragma once
// A top-level window whose client area is one web view. Operations may be called from any thread:
// requests are posted to the GUI thread, queries wait for its answer.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zelqa::shell {

enum class NewWindowAnswer {
    Allow,
    Deny,
    // A view that is never shown (at most one at a time); its first address comes back to
    // on_new_window as a request of its own, made with the opening request's gesture and action.
    Hidden,
};

// A page's request to open a new window.
struct NewWindowRequest {
    std::string url;           // "about:blank" for a request without an address
    bool user_gesture = false; // the engine counts it as answering a user gesture
    // When the latest user action in the shown document reached the window, if any did (none while
    // the window is hidden).
    std::optional<std::chrono::steady_clock::time_point> last_user_action;
};

// A page's request to print.
struct PrintRequest {
    // As in NewWindowRequest.
    std::optional<std::chrono::steady_clock::time_point> last_user_action;
};

// A navigation the web view is about to perform, in the top frame or a sub-frame.
struct NavigationRequest {
    std::string url;
    bool user_gesture = false; // the engine counts it as answering a user gesture
    // The same input as NewWindowRequest::last_user_action.
    std::optional<std::chrono::steady_clock::time_point> last_user_action;
    // While the main frame is in a load the program started (or on its first document), that
    // load's number, which grows with each; 0 otherwise.
    std::uint64_t program_load = 0;
    bool window_visible = true;
};

struct DownloadRequested {
    std::string url;
    std::string
        proposed_path; // the web view's suggestion; its final component is the suggested name
};
struct DownloadFinished {
    std::string url;
    std::optional<std::string> path;
    bool success = false;
    std::optional<std::string>
        chosen_path;      // what on_download_requested gave for it, when it gave a path
    bool dropped = false; // the engine ended it without a result; it counts as failed
};

// How a load of the main frame failed, as far as callers tell the cases apart.
enum class LoadFailureKind {
    Failed,      // on the way: refused or reset connection, a response cut short or unparsable
    Cancelled,   // stopped, or replaced by another navigation
    Interrupted, // refused by a policy, or the response went to the download path
    Certificate, // the server's certificate was refused
    // on_navigation refused a server redirect of a load the program started; `url` is where the
    // redirect led.
    RedirectRefused,
};
struct LoadFailure {
    std::string url;
    std::string message; // the engine's own words
    LoadFailureKind kind = LoadFailureKind::Failed;
};

struct Rgba {
    std::uint8_t r, g, b, a;
};

enum class WindowEventKind { CloseRequested, Other };

class WindowEvent {
public:
    explicit WindowEvent(WindowEventKind kind) : kind_(kind) {}
    [[nodiscard]] WindowEventKind kind() const { return kind_; }
    void prevent_close() { close_prevented_ = true; }
    [[nodiscard]] bool close_prevented() const { return close_prevented_; }

private:
    WindowEventKind kind_;
    bool close_prevented_ = false;
};

struct WindowOptions {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;
    int height = 600;
    int min_width = 0;
    int min_height = 0;
    bool resizable = true;
    Rgba background{255, 255, 255, 255};
    // Runs at document start in the top frame only, before the page's own scripts.
    std::string top_frame_script;
    // Called before every navigation, in the top frame and in sub-frames; false cancels it.
    std::function<bool(const NavigationRequest&)> on_navigation;
    // Called for every request to open a new window.
    std::function<NewWindowAnswer(const NewWindowRequest&)> on_new_window;
    // Called when a page asks to print; false refuses, and no print dialog opens.
    std::function<bool(const PrintRequest&)> on_print;
    // Gives the destination path for a download; nothing keeps the web view's choice. Every
    // download that was asked ends with one call of on_download_finished.
    std::function<std::optional<std::string>(const DownloadRequested&)> on_download_requested;
    std::function<void(const DownloadFinished&)> on_download_finished;
    // Called once each time the web view's web process ends (crash, memory limit, or on request),
    // with the reason in words; the view shows nothing live until it loads an address again.
    std::function<void(const std::string& reason)> on_web_process_terminated;
    // Called when a load of the main frame fails; true when the handler takes over, and the web
    // view then shows no error page of its own.
    std::function<bool(const LoadFailure&)> on_load_failed;
};

class Window {
public:
    virtual ~Window() = default;
    [[nodiscard]] virtual const std::string& label() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimize() = 0;
    virtual void set_focus() = 0;
    virtual std::expected<bool, std::string> is_visible() = 0;
    virtual std::expected<bool, std::string> is_focused() = 0;
    virtual void navigate(const std::string& url) = 0;
    // Navigations of the main frame so far: each navigate() and each load the page starts itself.
    virtual std::uint64_t navigation_count() = 0;
    // navigate(url) unless, when the GUI thread gets to it, the count has moved from `since`:
    // whatever navigated the window meanwhile is newer and stays.
    virtual void navigate_unless_moved(const std::string& url, std::uint64_t since) = 0;
    // Replaces WindowOptions::top_frame_script; documents loaded from then on run the new one.
    virtual void set_top_frame_script(std::string source) = 0;
    // Current address of the web view (GUI thread answer).
    virtual std::string url() = 0;
    // Attaches a handler for this window's events; called on the GUI thread.
    virtual void on_event(std::function<void(WindowEvent&)> handler) = 0;
};

} // namespace zelqa::shell
