#include "app/workspace/page_commands.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/window/bridge_script.hpp"
#include "app/workspace/probe.hpp"
#include "app/workspace/workspace_file.hpp"
#include "support/workspace_fixture.hpp"

namespace zelqa::app {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;
namespace fs = std::filesystem;

struct Reply {
    bool ok = false;
    std::string payload;
    bool operator==(const Reply&) const = default;
};

void PrintTo(const Reply& reply, std::ostream* out) {
    *out << (reply.ok ? "resolve " : "reject ") << reply.payload;
}

// Keeps every answer a responder gives, from whichever thread.
class Recorder {
public:
    shell::Responder responder() {
        return shell::Responder([shared = shared_](bool ok, std::string payload) {
            std::lock_guard lock(shared->mutex);
            shared->replies.push_back({ok, std::move(payload)});
            shared->changed.notify_all();
        });
    }
    std::optional<Reply> wait(milliseconds limit) {
        std::unique_lock lock(shared_->mutex);
        if (!shared_->changed.wait_for(lock, limit, [this] { return !shared_->replies.empty(); }))
            return std::nullopt;
        EXPECT_EQ(shared_->replies.size(), 1U);
        return shared_->replies.front();
    }
    std::optional<Reply> now() { return wait(milliseconds(0)); }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<Reply> replies;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

const std::string DEFAULT_CONFIG =
    R"({"origin":"https://app.zelqa.ai","defaultOrigin":"https://app.zelqa.ai","isCustom":false})";
const milliseconds PROBE_ANSWER_LIMIT = PROBE_TIMEOUT + milliseconds(2000);

std::string config_json(const std::string& origin, bool custom) {
    return R"({"origin":")" + origin + R"(","defaultOrigin":"https://app.zelqa.ai","isCustom":)" +
           (custom ? "true" : "false") + "}";
}

Reply resolved(std::string payload) { return {true, std::move(payload)}; }
Reply rejected(std::string text) { return {false, std::move(text)}; }

std::string missing_url(const std::string& command) {
    return "invalid args `url` for command `" + command + "`: command " + command +
           " missing required key url";
}

std::optional<std::string> file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class PageCommandsTest : public test::WorkspaceFixture {
protected:
    // Sends one command through the adapter; gives whether it was taken.
    bool send(const AppServices& services, const std::string& command, nlohmann::json args,
              Recorder& recorder) {
        return dispatch_page_command(
            services,
            shell::CommandRequest{command, std::move(args), std::string(OFFLINE_PAGE), "main",
                                  recorder.responder(), std::string(OFFLINE_PAGE)});
    }
    // A command that answers before the adapter returns.
    std::optional<Reply> call(const AppServices& services, const std::string& command,
                              nlohmann::json args = {}) {
        Recorder recorder;
        EXPECT_TRUE(send(services, command,
                         args.is_null() ? nlohmann::json::object() : std::move(args), recorder));
        return recorder.now();
    }
    // A command that answers from the async runtime.
    std::optional<Reply> call_async(const AppServices& services, const std::string& command,
                                    nlohmann::json args = nlohmann::json::object()) {
        Recorder recorder;
        EXPECT_TRUE(send(services, command, std::move(args), recorder));
        return recorder.wait(PROBE_ANSWER_LIMIT);
    }
    static fs::path workspace_file(const AppServices& services) {
        return fs::path(services.config_dir) / "workspace.json";
    }

    static constexpr std::string_view OFFLINE_PAGE = "zelqa-shell://localhost/index.html";
};

const std::string LEARN = "https://learn.zelqa.ai";
const std::string MISSING_STATE_GET =
    "state `ShellState` is not managed for command `get_workspace_config`";
const std::string MISSING_STATE_SET =
    "state `ShellState` is not managed for command `set_workspace_config`";
const std::string INVALID_ORIGIN =
    "Enter a valid https:// URL (or http://localhost for local dev).";

std::string probe_json(bool reachable, int status, const char* reason) {
    return R"({"reachable":)" + std::string(reachable ? "true" : "false") + R"(,"status":)" +
           std::to_string(status) + R"(,"reason":)" +
           (reason ? nlohmann::json(reason).dump() : "null") + "}";
}

TEST_F(PageCommandsTest, TakesOnlyTheFourExactNames) {
    const std::string untaken[] = {
        "",
        "GET_WORKSPACE_CONFIG",
        "Set_workspace_config",
        " get_workspace_config",
        "get_workspace_config ",
        "get_workspace_configs",
        "set_workspace_confi",
        "probe_workspace_url\n",
        std::string("open_workspace\0", 15),
        "openworkspace",
        "plugin:open_workspace",
    };
    const auto services = make_services(LEARN);
    for (const auto& name : untaken) {
        SCOPED_TRACE(nlohmann::json(name).dump());
        Recorder recorder;
        // The window shell keeps a copy of the responder: not taken means not answered, and the
        // shell rejects it as not found.
        const shell::Responder shell_copy = recorder.responder();
        EXPECT_FALSE(
            dispatch_page_command(services, shell::CommandRequest{name,
                                                                  {{"url", reachable_origin()}},
                                                                  std::string(OFFLINE_PAGE),
                                                                  "main",
                                                                  shell_copy,
                                                                  std::string(OFFLINE_PAGE)}));
        EXPECT_EQ(recorder.wait(milliseconds(100)), std::nullopt);
    }
    EXPECT_EQ(services.state()->origin.get().href(), LEARN + "/");
    EXPECT_FALSE(fs::exists(services.config_dir));
}

TEST_F(PageCommandsTest, GetAnswersTheCurrentOriginWhateverTheArguments) {
    struct Case {
        std::optional<std::string> origin;
        nlohmann::json args;
        Reply expected;
    };
    const Case cases[] = {
        {"https://app.zelqa.ai", nlohmann::json::object(), resolved(DEFAULT_CONFIG)},
        {"https://app.zelqa.ai", {{"url", 5}}, resolved(DEFAULT_CONFIG)},
        {"https://app.zelqa.ai:8443",
         {{"url", "https://app.zelqa.ai"}},
         resolved(config_json("https://app.zelqa.ai:8443", true))},
        {"http://localhost:3000", nlohmann::json::object(),
         resolved(config_json("http://localhost:3000", true))},
        {"https://[::1]", nlohmann::json::object(), resolved(config_json("https://[::1]", true))},
        {std::nullopt, nlohmann::json::object(), rejected(MISSING_STATE_GET)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin.value_or("no state") + " " + c.args.dump());
        EXPECT_EQ(call(make_services(c.origin), "get_workspace_config", c.args), c.expected);
    }
}

TEST_F(PageCommandsTest, SetWritesTheFileThenReplacesTheOrigin) {
    struct Case {
        std::string typed;
        std::string origin;
        bool custom;
    };
    const Case cases[] = {
        {"HTTPS://APP.ZELQA.AI", "https://app.zelqa.ai", false},
        {"https://app.zelqa.ai:443/login", "https://app.zelqa.ai", false},
        {"https://Work.Example.com/some/path", "https://work.example.com", true},
        {"work.example.com:8443", "https://work.example.com:8443", true},
        {"http://localhost:3000/", "http://localhost:3000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        test::TempDir root;
        auto window = std::make_shared<test::RecordingWindow>();
        auto services = make_services(LEARN, window);
        // Missing parents are created.
        services.config_dir = (root.path() / "config" / "ai.zelqa.app").string();
        const auto expected = resolved(config_json(c.origin, c.custom));

        EXPECT_EQ(call(services, "set_workspace_config", {{"url", c.typed}, {"other", 1}}),
                  expected);
        EXPECT_EQ(services.state()->origin.get().href(), c.origin + "/");
        // The window's next documents get the script of a start with the new origin.
        const auto scripts = window->top_frame_scripts();
        ASSERT_EQ(scripts.size(), 1U);
        EXPECT_NE(scripts[0].find("var allowedOrigin = \"" + c.origin + "\";"), std::string::npos);
        EXPECT_EQ(scripts[0], main_window_bridge_script(url(c.origin)));
        EXPECT_TRUE(window->navigations().empty());
        EXPECT_EQ(file_text(workspace_file(services)),
                  "{\n  \"origin\": \"" + c.origin + "\"\n}\n");
        EXPECT_EQ(fs::status(workspace_file(services)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        const auto loaded = load_workspace_origin(services.config_dir);
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(loaded->href(), c.origin + "/");
        EXPECT_EQ(call(services, "get_workspace_config"), expected);
    }
}

TEST_F(PageCommandsTest, SetRejectsInStepOrderAndChangesNothing) {
    enum class Dir { Fresh, Unresolved, BelowAFile, FileIsADirectory };
    struct Case {
        const char* what;
        bool state;
        nlohmann::json args;
        Dir dir;
        std::string expected;
    };
    const std::string valid = "https://work.example.com";
    const std::string arg_prefix = "invalid args `url` for command `set_workspace_config`: ";
    const Case cases[] = {
        {"no state before the argument", false, nlohmann::json::object(), Dir::Fresh,
         MISSING_STATE_SET},
        {"no url", true, nlohmann::json::object(), Dir::Fresh, missing_url("set_workspace_config")},
        {"number",
         true,
         {{"url", 5}},
         Dir::Fresh,
         arg_prefix + "invalid type: integer `5`, expected a string"},
        {"null",
         true,
         {{"url", nullptr}},
         Dir::Fresh,
         arg_prefix + "invalid type: null, expected a string"},
        {"plain http elsewhere",
         true,
         {{"url", "http://work.example.com"}},
         Dir::Fresh,
         INVALID_ORIGIN},
        {"query", true, {{"url", "https://work.example.com/?q=1"}}, Dir::Fresh, INVALID_ORIGIN},
        {"empty", true, {{"url", ""}}, Dir::Fresh, INVALID_ORIGIN},
        {"refused before the directory",
         true,
         {{"url", "ftp://x"}},
         Dir::Unresolved,
         INVALID_ORIGIN},
        {"no directory",
         true,
         {{"url", valid}},
         Dir::Unresolved,
         "Unable to resolve app config directory"},
        {"directory below a file",
         true,
         {{"url", valid}},
         Dir::BelowAFile,
         "Could not create config directory: Not a directory (os error 20)"},
        {"file is a directory",
         true,
         {{"url", valid}},
         Dir::FileIsADirectory,
         "Could not save workspace config: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir root;
        auto window = std::make_shared<test::RecordingWindow>();
        auto services = make_services(c.state ? std::optional(LEARN) : std::nullopt, window);
        services.config_dir = (root.path() / "ai.zelqa.app").string();
        switch (c.dir) {
        case Dir::Fresh: break;
        case Dir::Unresolved: services.config_dir.clear(); break;
        case Dir::BelowAFile:
            std::ofstream(root.path() / "plain-file") << "x";
            services.config_dir = (root.path() / "plain-file" / "ai.zelqa.app").string();
            break;
        case Dir::FileIsADirectory:
            fs::create_directories(root.path() / "ai.zelqa.app" / "workspace.json");
            break;
        }

        EXPECT_EQ(call(services, "set_workspace_config", c.args), rejected(c.expected));
        if (c.state) {
            EXPECT_EQ(services.state()->origin.get().href(), LEARN + "/");
            EXPECT_EQ(call(services, "get_workspace_config"), resolved(config_json(LEARN, true)));
        }
        EXPECT_FALSE(fs::is_regular_file(workspace_file(services)));
        EXPECT_TRUE(window->top_frame_scripts().empty());
    }
}

TEST_F(PageCommandsTest, ProbeAnswersFromTheRuntimeAndStoresNothing) {
    const std::string arg_prefix = "invalid args `url` for command `probe_workspace_url`: ";
    struct Case {
        nlohmann::json args;
        Reply expected;
    };
    const Case cases[] = {
        {{{"url", reachable_origin()}}, resolved(probe_json(true, 200, nullptr))},
        {{{"url", failing_origin() + "/ignored/path"}},
         resolved(probe_json(false, 503, "Workspace server returned HTTP 503"))},
        // Without a scheme the https form is probed: the TLS port answers, the plain port cannot.
        {{{"url", server_->expand("localhost:{tls}")}}, resolved(probe_json(true, 200, nullptr))},
        {{{"url", ""}}, rejected("Invalid workspace URL")},
        {{{"url", "http://work.example.com"}}, rejected("Invalid workspace URL")},
        {nlohmann::json::object(), rejected(missing_url("probe_workspace_url"))},
        {{{"url", true}}, rejected(arg_prefix + "invalid type: boolean `true`, expected a string")},
    };
    auto services = make_services(LEARN);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(call_async(services, "probe_workspace_url", c.args), c.expected);
    }
    const auto plain_as_https = call_async(services, "probe_workspace_url",
                                           {{"url", server_->expand("localhost:{plain}")}});
    ASSERT_TRUE(plain_as_https.has_value());
    EXPECT_EQ(nlohmann::json::parse(plain_as_https->payload)["reachable"], false);

    EXPECT_EQ(services.state()->origin.get().href(), LEARN + "/");
    EXPECT_FALSE(fs::exists(services.config_dir));
}

TEST_F(PageCommandsTest, SilentServersHoldNeitherTheCallerNorEachOther) {
    test::SilentListener silent;
    const auto services = make_services(LEARN);
    const nlohmann::json args = {{"url", "http://127.0.0.1:" + std::to_string(silent.port())}};
    Recorder first, second;
    const auto started = steady_clock::now();
    ASSERT_TRUE(send(services, "probe_workspace_url", args, first));
    ASSERT_TRUE(send(services, "probe_workspace_url", args, second));
    EXPECT_LT(steady_clock::now() - started, milliseconds(500));
    EXPECT_EQ(first.now(), std::nullopt);

    const std::string expected =
        R"({"reachable":false,"status":null,"reason":"Connection timed out"})";
    EXPECT_EQ(first.wait(PROBE_ANSWER_LIMIT), resolved(expected));
    EXPECT_EQ(second.wait(PROBE_ANSWER_LIMIT), resolved(expected));
    // Both within one time limit, not one after the other.
    EXPECT_LT(steady_clock::now() - started, PROBE_TIMEOUT + milliseconds(1500));
}

TEST_F(PageCommandsTest, OpenNavigatesOnlyWhenTheCurrentOriginAnswers) {
    struct Case {
        std::string origin;
        bool window;
        Reply expected;
        std::vector<std::string> navigations;
    };
    const Case cases[] = {
        {reachable_origin(),
         true,
         resolved(probe_json(true, 200, nullptr)),
         {reachable_origin() + "/"}},
        {failing_origin(),
         true,
         resolved(probe_json(false, 503, "Workspace server returned HTTP 503")),
         {}},
        {reachable_origin(), false, resolved(probe_json(true, 200, nullptr)), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin + (c.window ? " with window" : " without window"));
        auto window = std::make_shared<test::RecordingWindow>();
        const auto services = make_services(c.origin, c.window ? window : nullptr);
        // Its argument is ignored: the current origin is what it opens.
        EXPECT_EQ(call_async(services, "open_workspace", {{"url", failing_origin()}}), c.expected);
        EXPECT_EQ(window->navigations(), c.navigations);
    }
}

TEST_F(PageCommandsTest, OpenUsesTheOriginThatSetJustSaved) {
    auto window = std::make_shared<test::RecordingWindow>();
    const auto services = make_services(failing_origin(), window);
    ASSERT_EQ(call(services, "set_workspace_config", {{"url", reachable_origin()}}),
              resolved(config_json(reachable_origin(), true)));
    EXPECT_EQ(call_async(services, "open_workspace"), resolved(probe_json(true, 200, nullptr)));
    EXPECT_EQ(window->navigations(), std::vector<std::string>{reachable_origin() + "/"});
}

TEST_F(PageCommandsTest, OpenLeavesTheWindowToWhatCameAfterItsCheckStarted) {
    // A workspace that answers its checks after one second.
    const nlohmann::json routes = {{"localhost /", {{"status", 200}, {"delay", 1}}}};
    test::WorkspaceServer slow(routes, *certs_, dir_->path());
    const std::string origin = slow.expand("http://localhost:{plain}");
    const std::string link = origin + "/inbox";
    using Meanwhile = std::function<void(const AppServices&, test::RecordingWindow&)>;
    const std::pair<const char*, Meanwhile> cases[] = {
        {"nothing", [](const AppServices&, test::RecordingWindow&) {}},
        {"a link", [&](const AppServices&, test::RecordingWindow& w) { w.navigate(link); }},
        {"the page's own navigation",
         [&](const AppServices&, test::RecordingWindow& w) { w.page_navigates(link); }},
        {"another server saved",
         [&](const AppServices& services, test::RecordingWindow&) {
             ASSERT_EQ(call(services, "set_workspace_config", {{"url", failing_origin()}}),
                       resolved(config_json(failing_origin(), true)));
         }},
    };
    for (const auto& [what, meanwhile] : cases) {
        SCOPED_TRACE(what);
        for (const bool manual : {true, false}) {
            auto window = std::make_shared<test::RecordingWindow>();
            const auto services = make_services(origin, window);
            Recorder recorder;
            ASSERT_TRUE(send(services, "open_workspace",
                             manual ? nlohmann::json{{"manual", true}} : nlohmann::json::object(),
                             recorder));
            std::this_thread::sleep_for(milliseconds(300));
            meanwhile(services, *window);
            const auto before = window->navigations();
            EXPECT_EQ(recorder.wait(PROBE_ANSWER_LIMIT), resolved(probe_json(true, 200, nullptr)));
            auto expected = before;
            if (std::string_view(what) == "nothing") expected.push_back(origin + "/");
            EXPECT_EQ(window->navigations(), expected);
        }
    }
}

TEST_F(PageCommandsTest, OpenCountsAutomaticReturnsUntilTheUserTries) {
    auto window = std::make_shared<test::RecordingWindow>();
    const auto services = make_services(reachable_origin(), window);
    const auto reachable = resolved(probe_json(true, 200, nullptr));
    const std::string workspace = reachable_origin() + "/";
    const std::string paused =
        "zelqa-shell://localhost/index.html?reason=The+workspace+did+not+stay+open&paused=1";
    std::vector<std::string> expected;
    auto open = [&](const nlohmann::json& args, const std::string& lands) {
        EXPECT_EQ(call_async(services, "open_workspace", args), reachable);
        expected.push_back(lands);
        EXPECT_EQ(window->navigations(), expected);
    };
    // The page's automatic checks send no flag; a flag that is not literally true is not the user.
    for (int i = 0; i < 3; ++i) open(nlohmann::json::object(), workspace);
    open(nlohmann::json::object(), paused);
    open({{"manual", "true"}}, paused);
    open({{"manual", 1}}, paused);
    // "Connect now": the count starts afresh, and the user's own return is not counted.
    open({{"manual", true}}, workspace);
    for (int i = 0; i < 3; ++i) open(nlohmann::json::object(), workspace);
    open(nlohmann::json::object(), paused);
    // Saving a server is the user's try too.
    ASSERT_EQ(call(services, "set_workspace_config", {{"url", reachable_origin()}}),
              resolved(config_json(reachable_origin(), true)));
    open(nlohmann::json::object(), workspace);
}

} // namespace
} // namespace zelqa::app
