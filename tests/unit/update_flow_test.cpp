/*
 * Runs the update flow from check to installation against a loopback HTTPS server, with real
 * signatures and a real file to replace. The fixture hands the flow an AppServices whose callbacks
 * write to one log, and the tray item writes there too, so a test compares a whole sequence of
 * labels, notices and restart. The stored release in ShellState decides what an interactive run
 * does: none means check, a newer one means install. UPDATE_IN_PROGRESS spans the process, so the
 * fixture resets it around each test.
 */
#include "app/update/update_flow.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/shell_state.hpp"
#include "support/https_server.hpp"
#include "support/minisign_tool.hpp"

namespace zelqa::app {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

TEST(IsNewerVersion, ComparesAgainstTheRunningVersion) {
    struct Case {
        const char* candidate;
        bool newer;
    };
    // The running version is 1.0.2. White space is trimmed before a lowercase v is dropped, so "
    // v1.0.3  " passes and "v 1.0.3" does not. A build suffix counts as newer here (1.0.2+7),
    // although semantic versioning gives it no precedence, and a pre-release of the running
    // version does not. Text that is not a full three-part version is never newer.
    for (const Case& c : {
             Case{"1.0.3", true},
             Case{"v1.0.3", true},
             Case{"  v1.0.3  ", true},
             Case{"\t\u00a0v1.0.3\u2003\n", true}, // Unicode white space at both ends
             Case{"vv1.0.3", true},
             Case{"1.0.3-beta.1", true},
             Case{"1.0.2+7", true},
             Case{"1.1.0", true},
             Case{"2.0.0-rc.1", true},
             Case{"1.0.2", false},
             Case{"v1.0.2", false},
             Case{"1.0.2-rc.1", false},
             Case{"1.0.1", false},
             Case{"V1.0.3", false},
             Case{"1.0", false},
             Case{"1.0.3.0", false},
             Case{"01.0.3", false},
             Case{"", false},
             Case{"v", false},
             Case{"v 1.0.3", false},
             Case{"1.0.3 beta", false},
         }) {
        EXPECT_EQ(is_newer_version(c.candidate), c.newer) << '"' << c.candidate << '"';
    }
}

TEST(UpdateNotices, BodiesCarryTheirInsertsUnchanged) {
    EXPECT_EQ(update_available_body("1.0.3"),
              "Zelqa v1.0.3 is ready. Click \"Install Update v1.0.3 & Restart\" in the tray menu "
              "to install.");
    // The body puts its own v before the insert, so a version that already has one shows two.
    EXPECT_EQ(update_available_body("v1.1.0-beta.1"),
              "Zelqa vv1.1.0-beta.1 is ready. Click \"Install Update vv1.1.0-beta.1 & Restart\" in "
              "the tray menu to "
              "install.");
    EXPECT_EQ(update_check_failed_body("Could not resolve host: zelqa.ai"),
              "Could not reach zelqa.ai/releases/latest.json (Could not resolve host: zelqa.ai).");
    // Text from an error message may look like a format string and must come through as it is.
    EXPECT_EQ(update_check_failed_body("odd {} %s text"),
              "Could not reach zelqa.ai/releases/latest.json (odd {} %s text).");
}

// The tray item as the flow sees it. It records each label in the shared log, and whether the
// caller held the item lock while it was set (tried from another thread, as a waiting GUI thread
// would see it).
class RecordingItem final : public shell::MenuItem {
public:
    // The mutex is the one inside ShellState and is held by reference: the state owns the item, so
    // an owning pointer back would form a cycle.
    RecordingItem(std::function<void(std::string)> log, std::mutex& item_lock)
        : log_(std::move(log)), lock_(item_lock) {}
    [[nodiscard]] const std::string& id() const override { return id_; }
    void set_label(std::string_view label) override {
        // The attempt needs a second thread, because try_lock on a std::mutex that the calling
        // thread already holds is undefined. Waiting for the result keeps the caller's lock state
        // unchanged during the probe.
        bool free = std::async(std::launch::async, [this] {
                        bool got = lock_.try_lock();
                        if (got) lock_.unlock();
                        return got;
                    }).get();
        // Getting the lock means that the caller did not hold it, so this counter stays 0 as long
        // as the flow follows the locking rule.
        if (free) unlocked_relabels_++;
        label_ = label;
        log_("label: " + label_);
    }
    [[nodiscard]] std::string label() const override { return label_; }
    int unlocked_relabels_ = 0;

private:
    std::string id_ = "check_updates";
    std::string label_ = "Check for Updates";
    std::function<void(std::string)> log_;
    std::mutex& lock_;
};

// The flow against a real updater: a loopback HTTPS release server with a test CA, packages signed
// by the minisign tool, and an installed program in a temporary directory. Labels, notices and the
// restart go to one log, so their order is what the test compares.
class UpdateFlowTest : public ::testing::Test {
protected:
    // Built once for the whole suite, in order of need: the server serves www_, the key pair lives
    // in keys_, and a package must exist before it can be signed.
    static void SetUpTestSuite() {
        keys_ = new test::TempDir();
        www_ = new test::TempDir();
        server_ = new test::HttpsServer(www_->path());
        key_ = new test::MinisignKeyPair(keys_->path(), "release");
        write_file(www_->path() / "zelqa-ai-1.0.3",
                   "#!/bin/sh\necho 'zelqa 1.0.3'\n" + std::string(200000, 'n'));
        write_file(www_->path() / "zelqa-ai-1.0.4", "#!/bin/sh\necho 'zelqa 1.0.4'\n");
        write_file(www_->path() / "zelqa-ai-altered", "#!/bin/sh\necho 'not what was signed'\n");
        // The second argument is the text that ties the signature to a version. A signature made
        // with other text is refused, as the failed installations below show.
        good_signature_ =
            new std::string(key_->sign(www_->path() / "zelqa-ai-1.0.3", "version:1.0.3"));
    }
    static void TearDownTestSuite() {
        // Reverse order of creation, so the server is gone before the directory it serves.
        delete good_signature_;
        delete key_;
        delete server_;
        delete www_;
        delete keys_;
    }

    void SetUp() override {
        // A successful installation leaves the flag set on purpose, and without this reset the
        // next test would start as busy.
        UPDATE_IN_PROGRESS = false;
        state_->update_menu_item = item_;
        write_file(target_, ORIGINAL);
        std::filesystem::permissions(target_, std::filesystem::perms(0755));
        // Taken after the program is written, so a file renamed over it later has a different
        // identity.
        started_ = base::identify_file(target_).value();
        // The web directory is shared by the suite. A manifest left by an earlier test would
        // otherwise be offered in this one.
        std::filesystem::remove(www_->path() / "latest.json");
    }
    void TearDown() override { UPDATE_IN_PROGRESS = false; }

    // Publishes a manifest with one platform, the running one. Nothing here checks that package,
    // version and signature belong together, which lets tests publish mismatches.
    static void publish(const std::string& version, const std::string& package,
                        const std::string& signature) {
        // The doubled braces are needed: nlohmann::json makes an object from a list of pairs,
        // while a single pair on its own would become an array of two.
        nlohmann::json manifest = {
            {"version", version},
            {"platforms",
             {{base::updater_platform_key(),
               {{"url", server_->url("/" + package)}, {"signature", signature}}}}}};
        write_file(www_->path() / "latest.json", manifest.dump());
    }
    static void publish_good() { publish("1.0.3", "zelqa-ai-1.0.3", *good_signature_); }

    // The callbacks capture the fixture, so a task started in the background has to finish before
    // the test ends.
    AppServices services(bool with_state = true) {
        AppServices s;
        s.find_state = [this, with_state] { return with_state ? state_ : nullptr; };
        s.build_updater = [this](std::chrono::milliseconds timeout) {
            // A check builds one updater, so this count tells whether a run checked or went
            // straight to installing. The settings are read at the time of the call, so a test may
            // change them beforehand.
            ++builds_;
            manifest_timeout_ = timeout;
            return base::Updater::create(settings_, timeout);
        };
        // Recorded when the test's program "started".
        s.install_target = [this]() -> std::expected<base::FileIdentity, std::string> {
            // Identifying the file at this point instead would accept whatever lies at the path
            // now, and a replaced program would go unnoticed.
            return started_;
        };
        s.notify = [this](std::string_view title, std::string_view body) {
            log("notice: " + std::string(title) + " | " + std::string(body));
        };
        s.restart = [this] { log("restart"); };
        return s;
    }

    void log(std::string line) {
        // start_update_check runs its task on another thread, so the log is shared between
        // threads.
        std::lock_guard lock(log_mutex_);
        log_.push_back(std::move(line));
    }
    std::vector<std::string> take_log() {
        std::lock_guard lock(log_mutex_);
        // Reading also empties the log, so the next comparison covers just what happened since.
        return std::exchange(log_, {});
    }
    // Runs one task the way start_update_check hands it over: with the flag already set.
    void run(bool interactive, bool with_state = true) {
        UPDATE_IN_PROGRESS = true;
        // Runs on the calling thread, so the log and the state can be inspected as soon as it
        // returns.
        run_update_task(services(with_state), interactive);
    }
    std::optional<std::string> stored_version() {
        // The flow changes the stored release under the same mutex.
        std::lock_guard lock(state_->pending_update_mutex);
        if (!state_->pending_update) return std::nullopt;
        return state_->pending_update->version;
    }
    // Lists the installation directory, where a temporary file from an unfinished replacement
    // would show up next to the program.
    std::vector<std::string> leftovers() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(install_dir_.path()))
            names.push_back(entry.path().filename());
        return names;
    }

    // What a click on a stored release that cannot be installed shows.
    static std::vector<std::string> failed_install(const std::string& failure) {
        // The label goes back before the failure is announced, and no restart follows.
        return {
            "label: Downloading v1.0.3...",
            "notice: Updating Zelqa | Downloading and verifying Zelqa v1.0.3...",
            "label: Check for Updates",
            "notice: Update Failed | Could not install v1.0.3: " + failure,
        };
    }

    static constexpr const char* ORIGINAL = "#!/bin/sh\necho 'zelqa 1.0.2'\n";
    static inline const std::string AVAILABLE_103 =
        "notice: Zelqa Update Available | Zelqa v1.0.3 is ready. Click \"Install Update v1.0.3 & "
        "Restart\" in the "
        "tray menu to install.";

    // Reads server_, which is null until SetUpTestSuite has run. GoogleTest constructs the fixture
    // after that, so the initializers here may use the shared objects.
    test::ScopedEnv trust_{"SSL_CERT_FILE", server_->ca_file()};
    nlohmann::json settings_ = {{"endpoints", {server_->url("/latest.json")}},
                                {"pubkey", key_->config_text()},
                                {"requireSignedVersion", true}};
    test::TempDir install_dir_;
    // Members are initialised in the order of declaration, so install_dir_ has to stay above this
    // line, and state_ above item_, which takes its mutex.
    std::filesystem::path target_ = install_dir_.path() / "zelqa-ai";
    base::FileIdentity started_;
    std::shared_ptr<ShellState> state_ = std::make_shared<ShellState>();
    std::shared_ptr<RecordingItem> item_ = std::make_shared<RecordingItem>(
        [this](std::string line) { log(std::move(line)); }, state_->update_menu_item_mutex);
    int builds_ = 0;
    std::chrono::milliseconds manifest_timeout_{0};
    std::mutex log_mutex_;
    std::vector<std::string> log_;

    static inline test::TempDir* keys_ = nullptr;
    static inline test::TempDir* www_ = nullptr;
    static inline test::HttpsServer* server_ = nullptr;
    static inline test::MinisignKeyPair* key_ = nullptr;
    static inline std::string* good_signature_ = nullptr;
};

TEST_F(UpdateFlowTest, ACheckStoresANewerReleaseRelabelsThenAnnouncesQuietOrNot) {
    for (bool interactive : {false, true}) {
        // Published again in both rounds, although the stored release is what separates them.
        publish_good();
        run(interactive);
        EXPECT_EQ(take_log(), (std::vector<std::string>{"label: Install Update v1.0.3 & Restart",
                                                        AVAILABLE_103}));
        EXPECT_EQ(stored_version(), "1.0.3");
        EXPECT_FALSE(UPDATE_IN_PROGRESS);
        EXPECT_EQ(manifest_timeout_, 30s);
        EXPECT_EQ(item_->unlocked_relabels_, 0);
        // Without this the interactive round would find 1.0.3 stored and install it instead of
        // checking.
        state_->pending_update.reset();
    }
    EXPECT_EQ(read_file(target_), ORIGINAL); // a check never installs
}

TEST_F(UpdateFlowTest, ACheckThatFindsNothingNewOrFailsSpeaksOnlyWhenAsked) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> arrange;
        std::string interactive_notice;
    };
    const std::string latest =
        "notice: Zelqa is Up to Date | You are running the latest version (v1.0.2).";
    // The first three cases point at a valid package and signature, so the version alone is what
    // stops them.
    const std::vector<Case> cases = {
        {"same version", [](auto&) { publish("1.0.2", "zelqa-ai-1.0.3", *good_signature_); },
         latest},
        {"older version", [](auto&) { publish("v1.0.1", "zelqa-ai-1.0.3", *good_signature_); },
         latest},
        {"pre-release of the running version",
         [](auto&) { publish("1.0.2-rc.1", "zelqa-ai-1.0.3", *good_signature_); }, latest},
        {"no manifest", [](auto&) {},
         "notice: Update Check Failed | Could not reach zelqa.ai/releases/latest.json (Manifest "
         "request failed with "
         "status: 404)."},
        // The place named is fixed text, whatever the endpoint setting says.
        {"endpoint elsewhere",
         [](nlohmann::json& s) { s["endpoints"] = {server_->url("/elsewhere/manifest.json")}; },
         "notice: Update Check Failed | Could not reach zelqa.ai/releases/latest.json (Manifest "
         "request failed with "
         "status: 404)."},
        {"broken settings", [](nlohmann::json& s) { s.erase("pubkey"); },
         "notice: Update Check Unavailable | Could not initialize updater: Updater settings have "
         "no public key"},
    };
    // Some cases edit the settings, so each run starts again from this copy and from a missing
    // manifest.
    const nlohmann::json configured = settings_;
    for (const auto& c : cases) {
        for (bool interactive : {false, true}) {
            settings_ = configured;
            std::filesystem::remove(www_->path() / "latest.json");
            c.arrange(settings_);
            run(interactive);
            // A quiet run must leave the log empty, even for a failure. An interactive one gives a
            // single notice, with no label change in either.
            auto expected = interactive ? std::vector<std::string>{c.interactive_notice}
                                        : std::vector<std::string>{};
            EXPECT_EQ(take_log(), expected)
                << c.what << (interactive ? ", interactive" : ", quiet");
            EXPECT_FALSE(stored_version()) << c.what;
            EXPECT_FALSE(UPDATE_IN_PROGRESS) << c.what;
        }
    }
}

TEST_F(UpdateFlowTest, AClickOnTheStoredReleaseInstallsItWithoutAskingAgainAndRestarts) {
    publish_good();
    run(false);
    // Drops the announcement of the first run, so that the next comparison starts at the click.
    take_log();
    // The server now offers something else: the click installs what was stored, without a new
    // check.
    publish("1.0.4", "zelqa-ai-1.0.4",
            key_->sign(www_->path() / "zelqa-ai-1.0.4", "version:1.0.4"));
    run(true);
    // There is no return to "Check for Updates" after a success: the restart comes last.
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "label: Downloading v1.0.3...",
                              "notice: Updating Zelqa | Downloading and verifying Zelqa v1.0.3...",
                              "notice: Zelqa Updated | Installed v1.0.3. Restarting...",
                              "restart",
                          }));
    EXPECT_EQ(read_file(target_), read_file(www_->path() / "zelqa-ai-1.0.3"));
    EXPECT_EQ(leftovers(), std::vector<std::string>{"zelqa-ai"});
    EXPECT_FALSE(stored_version());
    // The flag stays set until the process is replaced: every later start is answered as busy.
    EXPECT_TRUE(UPDATE_IN_PROGRESS);
    // Refused on the spot because of the flag, so the log can be read without waiting for a
    // thread.
    start_update_check(services(), true);
    EXPECT_EQ(
        take_log(),
        std::vector<std::string>{
            "notice: Update Already In Progress | Zelqa is currently checking for or installing an "
            "update."});
    EXPECT_EQ(item_->unlocked_relabels_, 0);
}

TEST_F(UpdateFlowTest, AFailedInstallationResetsTheLabelKeepsTheProgramAndTheNextClickChecksAgain) {
    struct Case {
        const char* package;
        std::string signature;
        std::string failure;
    };
    // Three ways to fail: bytes other than those signed, a signature from the right key whose text
    // names a file instead of a version, and a package the server does not have.
    const std::vector<Case> cases = {
        {"zelqa-ai-altered", *good_signature_, "Signature does not match the downloaded file"},
        {"zelqa-ai-1.0.3", key_->sign(www_->path() / "zelqa-ai-1.0.3", "file:zelqa-ai-1.0.3"),
         "Signature does not name the version it was made for"},
        {"missing-package", *good_signature_, "Download request failed with status: 404"},
    };
    for (const auto& c : cases) {
        publish("1.0.3", c.package, c.signature);
        run(true); // nothing stored: this click checks
        take_log();
        // The second click installs what the first one stored. The failure has to discard it, or
        // the next case would begin by installing instead of checking.
        run(true);
        EXPECT_EQ(take_log(), failed_install(c.failure)) << c.package;
        EXPECT_EQ(read_file(target_), ORIGINAL);
        EXPECT_EQ(leftovers(), std::vector<std::string>{"zelqa-ai"});
        EXPECT_FALSE(stored_version());
        EXPECT_FALSE(UPDATE_IN_PROGRESS);
    }
    // The manifest still names the missing package, which does no harm here because a check does
    // not download it. One more build proves that the click after a failure checks.
    const int builds = builds_;
    run(true);
    EXPECT_EQ(builds_, builds + 1);
    EXPECT_EQ(take_log(),
              (std::vector<std::string>{"label: Install Update v1.0.3 & Restart", AVAILABLE_103}));
}

// A package manager renamed a newer program over the running one: the update must not take its
// place, nor say that anything was installed, nor restart.
TEST_F(UpdateFlowTest, AProgramReplacedOnDiskIsLeftInPlaceAndTheUserIsAskedToRestart) {
    publish_good();
    run(true);
    take_log();
    const std::string upgraded = "#!/bin/sh\necho 'zelqa 1.0.5 from the package manager'\n";
    write_file(install_dir_ / "zelqa-ai.dpkg-new", upgraded);
    // A rename puts a different file at the path, as a package manager does, whereas writing into
    // the old file would keep its inode.
    std::filesystem::rename(install_dir_ / "zelqa-ai.dpkg-new", target_);
    run(true);
    EXPECT_EQ(take_log(), failed_install("Zelqa was replaced on disk since it started. Please "
                                         "restart Zelqa."));
    EXPECT_EQ(read_file(target_), upgraded);
    // The helper file was renamed away, so a second name here could only come from the update.
    EXPECT_EQ(leftovers(), std::vector<std::string>{"zelqa-ai"});
    EXPECT_FALSE(stored_version());
    EXPECT_FALSE(UPDATE_IN_PROGRESS);
}

TEST_F(UpdateFlowTest, AStoredReleaseThatIsNotNewerIsDiscardedWithoutAskingTheServer) {
    // Placed directly in the state, so no check precedes the click. The stored version equals the
    // running one and is therefore not newer.
    state_->pending_update =
        base::Release{"v1.0.2", "", "", server_->url("/zelqa-ai-1.0.3"), *good_signature_};
    run(true);
    EXPECT_EQ(take_log(), (std::vector<std::string>{
                              "label: Check for Updates",
                              "notice: Zelqa is Up to Date | You are already running v1.0.2."}));
    // No updater was built, so the answer came from the stored version alone.
    EXPECT_EQ(builds_, 0);
    EXPECT_FALSE(stored_version());
    EXPECT_FALSE(UPDATE_IN_PROGRESS);
    EXPECT_EQ(read_file(target_), ORIGINAL);
}

TEST_F(UpdateFlowTest, ANewerReleaseFoundLaterReplacesTheStoredOne) {
    state_->pending_update =
        base::Release{"1.0.3", "", "", server_->url("/zelqa-ai-1.0.3"), *good_signature_};
    publish("1.0.4", "zelqa-ai-1.0.4",
            key_->sign(www_->path() / "zelqa-ai-1.0.4", "version:1.0.4"));
    // A quiet run checks even though a release is stored, and just an interactive one would
    // install it. The stored 1.0.3 gives way to 1.0.4, as do label and notice.
    run(false);
    EXPECT_EQ(
        take_log(),
        (std::vector<std::string>{
            "label: Install Update v1.0.4 & Restart",
            "notice: Zelqa Update Available | Zelqa v1.0.4 is ready. Click \"Install Update v1.0.4 "
            "& Restart\" in the tray menu to install.",
        }));
    EXPECT_EQ(stored_version(), "1.0.4");
}

TEST_F(UpdateFlowTest, WithoutShellStateAReleaseIsAnnouncedButNotKept) {
    publish_good();
    // With no state there is neither a place to store the release nor a way to reach the menu
    // item, so the log has the notice but no label.
    run(true, false);
    EXPECT_EQ(take_log(), std::vector<std::string>{AVAILABLE_103});
    // The next click checks again instead of installing.
    run(true, false);
    EXPECT_EQ(take_log(), std::vector<std::string>{AVAILABLE_103});
    // Two runs and two builds: the second found nothing stored and checked again.
    EXPECT_EQ(builds_, 2);
    EXPECT_EQ(read_file(target_), ORIGINAL);
    EXPECT_EQ(item_->label(), "Check for Updates");
}

TEST_F(UpdateFlowTest, OneRunAtATimeAndASecondStartIsRefusedWithoutWaiting) {
    publish_good();
    // The first run waits inside the check until the test lets it go on.
    std::promise<void> go_on;
    // The gate holds the first run inside its check, which makes the overlap certain instead of a
    // matter of timing.
    std::shared_future<void> gate = go_on.get_future().share();
    std::promise<void> entered;
    auto blocking = services();
    // The original callback is copied into the capture before the member is overwritten. Reaching
    // it through the reference to blocking would make the new callback call itself without end.
    blocking.build_updater = [&,
                              build = blocking.build_updater](std::chrono::milliseconds timeout) {
        // A promise can be set once, so a second task entering here would throw.
        entered.set_value();
        gate.wait();
        return build(timeout);
    };
    start_update_check(blocking, false);
    // Waits until the first run is really inside the check. The second start below is then sure to
    // meet it.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(UPDATE_IN_PROGRESS);

    start_update_check(services(), false); // quiet: nothing at all
    start_update_check(services(), true);
    EXPECT_EQ(
        take_log(),
        std::vector<std::string>{
            "notice: Update Already In Progress | Zelqa is currently checking for or installing an "
            "update."});
    // The first run waits ahead of the wrapped callback that counts, so a build at this point
    // could only come from a refused start.
    EXPECT_EQ(builds_, 0);

    go_on.set_value();
    // Polls for up to 20 s. The task uses local variables of this test by reference, so it has to
    // finish before they go away.
    for (auto deadline = std::chrono::steady_clock::now() + 20s;
         UPDATE_IN_PROGRESS && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_FALSE(UPDATE_IN_PROGRESS);
    // Both lines are expected as soon as the flag is clear, so the flow must announce before it
    // clears the flag.
    EXPECT_EQ(take_log(),
              (std::vector<std::string>{"label: Install Update v1.0.3 & Restart", AVAILABLE_103}));
    EXPECT_EQ(builds_, 1); // the refused starts created no task
}

TEST_F(UpdateFlowTest, RelabelHoldsTheItemLockAndSkipsWhatIsMissing) {
    set_update_menu_text(state_, "Downloading v9.9.9...");
    EXPECT_EQ(item_->label(), "Downloading v9.9.9...");
    EXPECT_EQ(item_->unlocked_relabels_, 0);

    // Neither a missing state nor a missing item is an error: the call does nothing, and the log
    // below still holds just the first label.
    set_update_menu_text(nullptr, "no state");
    state_->update_menu_item.reset();
    set_update_menu_text(state_, "no item");
    EXPECT_EQ(take_log(), std::vector<std::string>{"label: Downloading v9.9.9..."});
    // The lock is given back in every case.
    EXPECT_TRUE(state_->update_menu_item_mutex.try_lock());
    // Gives back what try_lock took, since destroying a locked mutex is undefined.
    state_->update_menu_item_mutex.unlock();
}

} // namespace
} // namespace zelqa::app
