#pragma once
// Test support for the route task and the page commands: a loopback workspace that answers 200 on
// "localhost" and 503 on "127.0.0.1", and a main window that records where it was sent and the
// scripts it was given.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_services.hpp"
#include "app/shell_state.hpp"
#include "app/workspace/origin.hpp"
#include "shell/navigation_count.hpp"
#include "shell/window.hpp"
#include "workspace_server.hpp"

namespace zelqa::test {

// Stands in for the main window, whose real implementation needs GTK and a display; only the
// navigations matter to the code under test.
class RecordingWindow final : public shell::Window {
public:
    [[nodiscard]] const std::string& label() const override { return label_; }
    void show() override {}
    void hide() override {}
    void unminimize() override {}
    void set_focus() override {}
    std::expected<bool, std::string> is_visible() override { return true; }
    std::expected<bool, std::string> is_focused() override { return true; }
    void navigate(const std::string& url) override {
        count_.program_navigation();
        record(url);
    }
    std::uint64_t navigation_count() override { return count_.now(); }
    void navigate_unless_moved(const std::string& url, std::uint64_t since) override {
        std::lock_guard gui(gui_);
        if (count_.program_navigation_since(since)) record(url);
    }
    // The page leaves for `url` on its own (a link it follows, a script's navigation).
    void page_navigates(const std::string& url) {
        std::lock_guard gui(gui_);
        count_.load_started();
        record(url);
    }
    std::string url() override {
        std::lock_guard lock(mutex_);
        return navigations_.empty() ? std::string() : navigations_.back();
    }
    void on_event(std::function<void(shell::WindowEvent&)>) override {}
    void set_top_frame_script(std::string source) override {
        std::lock_guard lock(mutex_);
        top_frame_scripts_.push_back(std::move(source));
    }

    [[nodiscard]] std::vector<std::string> navigations() const {
        std::lock_guard lock(mutex_);
        return navigations_;
    }
    [[nodiscard]] std::vector<std::string> top_frame_scripts() const {
        std::lock_guard lock(mutex_);
        return top_frame_scripts_;
    }
    // Waits at most `limit` for the first navigation.
    std::optional<std::string> wait_navigation(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [this] { return !navigations_.empty(); }))
            return std::nullopt;
        return navigations_.front();
    }

private:
    void record(const std::string& url) {
        std::lock_guard lock(mutex_);
        navigations_.push_back(url);
        changed_.notify_all();
    }

    const std::string label_ = "main";
    // Stands in for the GUI thread, where the real window compares and counts.
    std::mutex gui_;
    shell::NavigationCount count_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> navigations_;
    std::vector<std::string> top_frame_scripts_;
};

class WorkspaceFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::make_unique<TempDir>();
        certs_ =
            std::make_unique<TestCertificates>(make_test_certificates(dir_->path(), {"localhost"}));
        const nlohmann::json routes = {
            {"localhost /", {{"status", 200}}},
            {"127.0.0.1 /", {{"status", 503}}},
        };
        server_ = std::make_unique<WorkspaceServer>(routes, *certs_, dir_->path());
    }
    static void TearDownTestSuite() {
        server_.reset();
        certs_.reset();
        dir_.reset();
    }

    static base::Url url(const std::string& text) {
        auto parsed = base::Url::parse(text);
        if (!parsed) throw std::runtime_error("bad test URL " + text);
        return *parsed;
    }
    static std::string reachable_origin() { return server_->expand("http://localhost:{plain}"); }
    static std::string failing_origin() { return server_->expand("http://127.0.0.1:{plain}"); }

    // Services whose ShellState holds `origin` (none: no state registered) and whose main window is
    // `window` (null: no main window).
    app::AppServices make_services(std::optional<std::string> origin,
                                   std::shared_ptr<RecordingWindow> window = nullptr) {
        app::AppServices out;
        if (origin) {
            auto state = std::make_shared<app::ShellState>();
            state->origin = app::SharedOrigin(url(*origin));
            out.find_state = [state] { return state; };
        }
        out.config_dir = (config_root_.path() / "config" / "ai.zelqa.app").string();
        out.main_window = [window] { return window; };
        return out;
    }

    LoopbackOnlyEnv loopback_only_{certs_->ca};
    TempDir config_root_;

    static inline std::unique_ptr<TempDir> dir_;
    static inline std::unique_ptr<TestCertificates> certs_;
    static inline std::unique_ptr<WorkspaceServer> server_;
};

} // namespace zelqa::test
