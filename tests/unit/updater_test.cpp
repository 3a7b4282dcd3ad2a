/*
 * Exercises the updater from release check to replaced program, against local servers and real
 * files in temporary directories. The usual path is to sign a served package, publish a manifest
 * that carries the signature, let check() turn it into a Release, and hand that with the target's
 * recorded FileIdentity to download_and_install(). Tests of a refused or unusual download build
 * the Release by hand and so skip check(). Servers, key pairs and the served directory are shared
 * by the whole UpdaterTest suite, and latest.json is overwritten on each publish, so a test that
 * reads it must publish first. The later tests drive PackageFile directly: its lock, its install
 * step, its cancellation at exit and the sweep of leftovers.
 */
#include "base/updater/updater.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/sys/file_io.hpp"
#include "base/sys/unique_fd.hpp"
#include "base/updater/package_file.hpp"
#include "support/https_server.hpp"
#include "support/minisign_tool.hpp"

namespace zelqa::base {
namespace {

using namespace std::chrono_literals;
using test::read_file;
using test::ScopedEnv;
using test::write_file;

// value() throws when the text does not parse, so a mistyped literal fails the test at once
// instead of being compared as some other version.
Version version(const char* text) { return parse_version(text).value(); }

// One HTTPS server, a test CA trusted through SSL_CERT_FILE, and two minisign key pairs for the
// suite.
class UpdaterTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. The directories come first because the
    // servers and key pairs are given their paths. Both servers share one root, so a file written
    // there can be requested over HTTPS and over plain HTTP, which the redirect tests rely on.
    static void SetUpTestSuite() {
        keys_ = new test::TempDir();
        www_ = new test::TempDir();
        server_ = new test::HttpsServer(www_->path());
        plain_ = new test::HttpsServer(www_->path(), test::Transport::http);
        a_ = new test::MinisignKeyPair(keys_->path(), "a");
        b_ = new test::MinisignKeyPair(keys_->path(), "b");
        // A runnable shell script of 36 bytes followed by 300000 bytes of padding, 300036 in all.
        // The "exit 0" line must stay ahead of the padding: the shell stops there and never tries
        // to run the run of z's as a command.
        write_file(www_->path() / "zelqa-ai-1.0.3",
                   "#!/bin/sh\necho 'zelqa 1.0.3'\nexit 0\n" + std::string(300000, 'z'));
        // Gives the tests a signature that is genuine and made with the right key, but over
        // different bytes than the package.
        write_file(www_->path() / "other-file", "not the package");
    }
    static void TearDownTestSuite() {
        // Teardown goes in the reverse order of creation, so the servers are gone before the
        // directory they serve.
        delete b_;
        delete a_;
        delete plain_;
        delete server_;
        delete www_;
        delete keys_;
    }

    // Signs a served file with key "a" or "b" and returns the signature file's text.
    static std::string sign(const std::string& file, const std::string& trusted_comment,
                            const std::string& key = "a") {
        // Any key name other than "a" selects the second pair. The updater is configured with the
        // public key of the first pair alone, so a signature made with "b" is well formed yet must
        // be refused.
        return (key == "a" ? a_ : b_)->sign(www_->path() / file, trusted_comment);
    }

    // The nested braces become a JSON object because each entry is a pair that starts with a
    // string, while the braces around the single URL make a one-element array, the form the
    // endpoints setting needs.
    static nlohmann::json settings(bool require_signed_version = true) {
        return {{"endpoints", {server_->url("/latest.json")}},
                {"pubkey", a_->config_text()},
                {"requireSignedVersion", require_signed_version}};
    }

    static void publish_manifest(const std::string& version, const std::string& signature,
                                 const std::string& package_url) {
        // The package entry is filed under updater_platform_key(), the key of the machine running
        // the tests, so the same manifest suits whatever platform they are built for.
        nlohmann::json manifest = {
            {"version", version},
            {"notes", "Faster start-up."},
            {"pub_date", "2025-06-01T12:00:00Z"},
            {"platforms",
             {{updater_platform_key(), {{"url", package_url}, {"signature", signature}}}}}};
        // Replaces the manifest from any earlier publish; the last one written is what the next
        // check sees.
        write_file(www_->path() / "latest.json", manifest.dump(2));
    }

    // value() throws if the settings are refused, so a test never goes on with a half-configured
    // updater. The 30 s default is generous enough for ordinary requests; the timeout test passes
    // its own limit to create() instead.
    static Updater updater(bool require_signed_version = true,
                           std::chrono::milliseconds timeout = 30s) {
        return Updater::create(settings(require_signed_version), timeout).value();
    }

    // The target as the program records it at start.
    static FileIdentity at(const std::filesystem::path& target) {
        // The moment of the call matters. Most tests call it right in the argument list, so the
        // identity matches what is on disk; the test of a replaced program calls it before the
        // change.
        return identify_file(target).value();
    }

    // A target beside which no update file is left behind.
    void expect_only_target_in(const std::filesystem::path& dir) {
        // The iterator also returns names that start with a dot, so a hidden partial package would
        // show up here. Comparing the whole list fails both on an extra file and on a missing
        // target, and with one expected name the unspecified directory order does not matter.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.push_back(entry.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"zelqa-ai"});
    }

    // A member of each test object, so it is set after SetUpTestSuite has filled server_ and is in
    // force for the length of one test.
    ScopedEnv trust_{"SSL_CERT_FILE", server_->ca_file()};

    // The shared objects are plain pointers because they are built in SetUpTestSuite, not during
    // static initialization; inline lets them be defined here in the class.
    static inline test::TempDir* keys_ = nullptr;
    static inline test::MinisignKeyPair* a_ = nullptr;
    static inline test::MinisignKeyPair* b_ = nullptr;
    static inline test::TempDir* www_ = nullptr;
    static inline test::HttpsServer* server_ = nullptr;
    static inline test::HttpsServer* plain_ = nullptr; // the same files over plain HTTP
};

TEST_F(UpdaterTest, CheckReportsANewerRelease) {
    auto signature = sign("zelqa-ai-1.0.3", "version:1.0.3 file:zelqa-ai-1.0.3");
    publish_manifest("1.0.3", signature, server_->url("/zelqa-ai-1.0.3"));
    auto result = updater().check(version("1.0.2"));
    ASSERT_TRUE(result.has_value()) << result.error();
    // The result has two layers: the outer one tells whether the check worked, the inner one
    // whether it found a newer release. Both must be tested before the double dereference below.
    ASSERT_TRUE(result->has_value());
    const Release& release = **result;
    EXPECT_EQ(release.version, "1.0.3");
    EXPECT_EQ(release.notes, "Faster start-up.");
    EXPECT_EQ(release.pub_date, "2025-06-01T12:00:00Z");
    EXPECT_EQ(release.url, server_->url("/zelqa-ai-1.0.3"));
    EXPECT_EQ(release.signature, signature);
}

TEST_F(UpdaterTest, CheckReportsNothingUnlessTheVersionIsAboveTheRunningOne) {
    // One signature, naming 1.0.3, goes with every announced version below. The check still
    // succeeds for each, which shows that it does not compare the signed version with the
    // announced one; that comparison belongs to the install.
    auto signature = sign("zelqa-ai-1.0.3", "version:1.0.3");
    struct Case {
        const char* announced;
        bool reported;
    };
    // The running version is 1.0.2. A leading "v" is accepted and ignored in the comparison, and a
    // pre-release ranks below its own release, so 1.0.2-rc.1 is older while 2.0.0-beta.1 is newer.
    // A build suffix counts as newer here: 1.0.2+7 is reported over 1.0.2.
    for (const Case& c : {Case{"1.0.2", false}, Case{"v1.0.2", false}, Case{"1.0.1", false},
                          Case{"1.0.2-rc.1", false}, Case{"0.9.0", false}, Case{"1.0.2+7", true},
                          Case{"v1.1.0", true}, Case{"2.0.0-beta.1", true}}) {
        publish_manifest(c.announced, signature, server_->url("/zelqa-ai-1.0.3"));
        auto result = updater().check(version("1.0.2"));
        ASSERT_TRUE(result.has_value()) << c.announced << ": " << result.error();
        EXPECT_EQ(result->has_value(), c.reported) << c.announced;
        if (result->has_value()) {
            // The release keeps the text as announced, so "v1.1.0" comes back with its "v".
            EXPECT_EQ((*result)->version, c.announced);
        }
    }
}

TEST_F(UpdaterTest, CheckFailuresSayWhatWentWrong) {
    auto signature = sign("zelqa-ai-1.0.3", "version:1.0.3");
    // Starts from the valid settings and swaps just the endpoint, so a failure comes from what
    // that address serves and not from the configuration.
    auto with_endpoint = [](const std::string& url) {
        auto s = settings();
        s["endpoints"] = {url};
        return Updater::create(s, 30s).value();
    };
    // Turns success into a marker text, so an unexpected success appears in the comparison as a
    // readable mismatch and not as an access to a missing error.
    auto failure = [](const Updater& u) {
        auto r = u.check(version("1.0.2"));
        return r.has_value() ? std::string("(no failure)") : r.error();
    };

    EXPECT_EQ(failure(with_endpoint(server_->url("/missing.json"))),
              "Manifest request failed with status: 404");

    // Cut off in the middle of an object, like a response that ended early.
    write_file(www_->path() / "broken.json", "{\"version\": ");
    EXPECT_EQ(failure(with_endpoint(server_->url("/broken.json"))),
              "Release manifest is not a JSON object");

    nlohmann::json other_platform = {
        {"version", "1.0.3"},
        {"platforms", {{"linux-sparc", {{"url", server_->url("/x")}, {"signature", signature}}}}}};
    write_file(www_->path() / "other.json", other_platform.dump());
    EXPECT_EQ(failure(with_endpoint(server_->url("/other.json"))),
              "Release manifest has no package for " + updater_platform_key());

    // The manifest itself arrives over HTTPS, but the package address inside it does not use it.
    // The refusal comes from check(), before a download is tried.
    nlohmann::json plain_http = {
        {"version", "1.0.3"},
        {"platforms",
         {{updater_platform_key(), {{"url", "http://127.0.0.1/p"}, {"signature", signature}}}}}};
    write_file(www_->path() / "http.json", plain_http.dump());
    EXPECT_EQ(failure(with_endpoint(server_->url("/http.json"))),
              "Release manifest has no https package URL");

    // Redirects may not leave TLS.
    publish_manifest("1.0.3", signature, server_->url("/zelqa-ai-1.0.3"));
    // A control for the next step: the same manifest fetched directly is accepted, so the failure
    // that follows can be blamed on the redirect alone.
    EXPECT_EQ(failure(with_endpoint(server_->url("/latest.json"))), "(no failure)");
    auto downgraded =
        failure(with_endpoint(server_->url("/redirect?to=" + plain_->url("/latest.json"))));
    EXPECT_EQ(downgraded, "Address refused: only https may be used");

    // A server certificate that the trust store does not vouch for.
    {
        // Overrides the fixture's own setting for this block, taking the test CA out of the trust
        // store while the server and manifest stay good.
        ScopedEnv untrusted("SSL_CERT_FILE", std::nullopt);
        publish_manifest("1.0.3", signature, server_->url("/zelqa-ai-1.0.3"));
        // The exact wording comes from the TLS library, so the test looks for one word instead of
        // a full message.
        auto text = failure(updater());
        EXPECT_NE(text.find("certificate"), std::string::npos) << text;
    }
}

TEST_F(UpdaterTest, ManifestRequestIsBoundedByTheTotalTimeout) {
    auto s = settings();
    s["endpoints"] = {server_->url("/stall")};
    auto u = Updater::create(s, 1s).value();
    // A steady clock is used so that a change of the system time cannot distort the measured span.
    auto start = std::chrono::steady_clock::now();
    auto result = u.check(version("1.0.2"));
    auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
    // Loose enough for a slow machine given the 1 s limit, yet well below the 30 s used elsewhere,
    // so an updater that ignored its own timeout could not pass by falling back to that.
    EXPECT_LT(elapsed, 10s);
}

TEST_F(UpdaterTest, InstallReplacesTheTargetWithTheVerifiedExecutablePackage) {
    // The trusted comment carries several fields, so the version has to be found among them and
    // not just at the start.
    publish_manifest("1.0.3",
                     sign("zelqa-ai-1.0.3", "timestamp:1 version:1.0.3 file:zelqa-ai-1.0.3"),
                     server_->url("/zelqa-ai-1.0.3"));
    test::TempDir install;
    auto target = install / "zelqa-ai";
    // The old program is not executable (0644), so the 0755 expected later has to come from the
    // install and cannot be left over from the replaced file.
    write_file(target, "old program");
    ::chmod(target.c_str(), 0644);

    auto u = updater();
    auto release = u.check(version("1.0.2"));
    ASSERT_TRUE(release.has_value() && release->has_value());
    auto installed = u.download_and_install(**release, at(target));
    ASSERT_TRUE(installed.has_value()) << installed.error().text;

    EXPECT_EQ(read_file(target), read_file(www_->path() / "zelqa-ai-1.0.3"));
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask keeps the set-id and sticky bits along with the permissions, so a stray special bit
    // would fail the comparison too.
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    expect_only_target_in(install.path());
    // Running the result shows more than equal bytes: the file in place can really be executed
    // under the target's name.
    auto run = test::run_process({target.string()});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "zelqa 1.0.3\n");
}

TEST_F(UpdaterTest, RefusedInstallLeavesTheTargetByteForByteUnchanged) {
    const auto good_url = server_->url("/zelqa-ai-1.0.3");
    struct Case {
        const char* name;
        std::string url;
        std::string signature;
        std::string failure;
    };
    // Each case breaks one thing and names the message expected for it, so a refusal for some
    // other reason fails the test. The first four fetch the good package and differ in the
    // signature alone; the last two fail in the transfer, with a signature that would have been
    // accepted.
    const Case cases[] = {
        {"wrong key", good_url, sign("zelqa-ai-1.0.3", "version:1.0.3", "b"),
         "not with the update key"},
        {"other file's signature", good_url, sign("other-file", "version:1.0.3"),
         "Signature does not match the downloaded file"},
        {"other version", good_url, sign("zelqa-ai-1.0.3", "version:1.0.4"),
         "Signature is for version 1.0.4, not 1.0.3"},
        {"no version", good_url, sign("zelqa-ai-1.0.3", "file:zelqa-ai-1.0.3"),
         "Signature does not name the version it was made for"},
        {"missing package", server_->url("/gone"), sign("zelqa-ai-1.0.3", "version:1.0.3"),
         "Download request failed with status: 404"},
        {"redirect to plain http", server_->url("/redirect?to=" + plain_->url("/zelqa-ai-1.0.3")),
         sign("zelqa-ai-1.0.3", "version:1.0.3"),
         "Download failed: Address refused: only https may be used"},
    };
    // Changes the comment after signing, with a replacement of the same 13 characters. The release
    // asks for 1.0.3 and the comment now says 1.0.4, yet the expected failure is the comment's
    // authenticity and not a version mismatch: the version must not be read from a comment that
    // has not been verified.
    auto tampered = sign("zelqa-ai-1.0.3", "version:1.0.3");
    tampered.replace(tampered.find("version:1.0.3"), 13, "version:1.0.4");

    test::TempDir install;
    auto target = install / "zelqa-ai";
    const std::string old_program = "#!/bin/sh\necho old\n";
    // The mode set next, 0750, differs from the 0755 an install gives, so the mode check below
    // notices a target that was touched even if its text was put back.
    write_file(target, old_program);
    ::chmod(target.c_str(), 0750);

    auto u = updater();
    // One updater serves all attempts, so a refusal must not spoil the next one. A failed ASSERT
    // inside the lambda leaves just that attempt, and the remaining cases still run.
    auto attempt = [&](const char* name, const std::string& url, const std::string& signature,
                       const std::string& failure) {
        SCOPED_TRACE(name);
        auto result = u.download_and_install(Release{"1.0.3", "", "", url, signature}, at(target));
        ASSERT_FALSE(result.has_value());
        // Separates a bad download from a program that was changed underneath the updater, which
        // callers are told through this flag.
        EXPECT_FALSE(result.error().target_replaced);
        EXPECT_NE(result.error().text.find(failure), std::string::npos) << result.error().text;
        EXPECT_EQ(read_file(target), old_program);
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        expect_only_target_in(install.path());
    };
    for (const auto& c : cases) attempt(c.name, c.url, c.signature, c.failure);
    attempt("altered trusted comment", good_url, tampered, "trusted comment is not authentic");
    attempt("garbage signature", good_url, "untrusted comment: x\nnonsense\n", "Invalid signature");
}

TEST_F(UpdaterTest, RedirectsWithinHttpsAreFollowed) {
    test::TempDir install;
    auto target = install / "zelqa-ai";
    write_file(target, "old");
    // The counterpart of the refused downgrade: the redirect itself is acceptable as long as its
    // destination is also https.
    auto url = server_->url("/redirect?to=" + server_->url("/zelqa-ai-1.0.3"));
    auto result = updater().download_and_install(
        Release{"1.0.3", "", "", url, sign("zelqa-ai-1.0.3", "version:1.0.3")}, at(target));
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(read_file(target), read_file(www_->path() / "zelqa-ai-1.0.3"));
}

TEST_F(UpdaterTest, WithoutTheSignedVersionRuleASignatureNeedNotNameAVersion) {
    test::TempDir install;
    auto target = install / "zelqa-ai";
    write_file(target, "old");
    Release release{"1.0.3", "", "", server_->url("/zelqa-ai-1.0.3"),
                    sign("zelqa-ai-1.0.3", "file:zelqa-ai-1.0.3")};
    // The strict updater goes first with the very same release. Its refusal leaves the target as
    // it was, so the relaxed attempt that follows starts from the same state and differs in the
    // rule alone.
    ASSERT_FALSE(updater(true).download_and_install(release, at(target)).has_value());
    auto relaxed = updater(false).download_and_install(release, at(target));
    ASSERT_TRUE(relaxed.has_value()) << relaxed.error().text;
    EXPECT_EQ(read_file(target), read_file(www_->path() / "zelqa-ai-1.0.3"));
}

TEST_F(UpdaterTest, PackageDownloadStopsPastItsBoundAndLeavesNothingBehind) {
    // Taken from the served file, so the bounds below follow the package if its content changes.
    // With the present one, size is 300036 and the message in too_large names 300035 bytes.
    const std::uint64_t size = read_file(www_->path() / "zelqa-ai-1.0.3").size();
    const auto signature = sign("zelqa-ai-1.0.3", "version:1.0.3");
    const std::string too_large =
        "Download failed: Download is larger than " + std::to_string(size - 1) + " bytes";
    struct Case {
        const char* what;
        std::string path;
        std::uint64_t bound;
        std::string failure; // empty: installed
    };
    // The bound is inclusive: 300036 bytes pass a bound of 300036 and fail one of 300035. It must
    // hold with a declared length and, by counting what arrives, without one. The last case
    // declares half the size, 150018, and sends more; its bound is the full size, so the broken
    // declaration is what stops it.
    const Case cases[] = {
        {"declared length above the bound", "/zelqa-ai-1.0.3", size - 1, too_large},
        {"body without a length runs past the bound", "/unsized/zelqa-ai-1.0.3", size - 1,
         too_large},
        {"declared length at the bound", "/zelqa-ai-1.0.3", size, ""},
        {"body without a length ends at the bound", "/unsized/zelqa-ai-1.0.3", size, ""},
        {"body runs past its declared length", "/overlong/zelqa-ai-1.0.3", size,
         "Download failed: Download is longer than its declared " + std::to_string(size / 2) +
             " bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir install;
        const auto target = install / "zelqa-ai";
        write_file(target, "old");
        auto u = updater();
        u.set_max_package_bytes(c.bound);
        auto result = u.download_and_install(
            Release{"1.0.3", "", "", server_->url(c.path), signature}, at(target));
        if (c.failure.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().text;
            // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of some
            // 300000 characters.
            EXPECT_TRUE(read_file(target) == read_file(www_->path() / "zelqa-ai-1.0.3"));
        } else {
            // The whole message is compared here, not a part of it, so the number of bytes it
            // states is tested as well.
            EXPECT_EQ(result ? std::string("(installed)") : result.error().text, c.failure);
            EXPECT_TRUE(read_file(target) == "old");
        }
        expect_only_target_in(install.path());
    }
}

TEST_F(UpdaterTest, AProgramReplacedSinceItStartedIsNeitherDownloadedForNorReplaced) {
    const Release release{"1.0.3", "", "", server_->url("/zelqa-ai-1.0.3"),
                          sign("zelqa-ai-1.0.3", "version:1.0.3")};
    // Each case says how the target changes after its identity was recorded and which names may
    // remain in the directory afterwards.
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> change;
        std::set<std::string> after;
    };
    const Case cases[] = {
        {"a package manager renamed its own file over it",
         [](const auto& target) {
             write_file(target.parent_path() / "zelqa-ai.dpkg-new", "upgraded");
             std::filesystem::rename(target.parent_path() / "zelqa-ai.dpkg-new", target);
         },
         {"zelqa-ai"}},
        {"it was removed", [](const auto& target) { std::filesystem::remove(target); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir install;
        const auto target = install / "zelqa-ai";
        write_file(target, "started");
        // Recorded before the change, as a running program would have done at its start. Taken
        // after it, the identity would match the new file and the install would be allowed.
        const auto started = at(target);
        c.change(target);
        auto result = updater().download_and_install(release, started);
        ASSERT_FALSE(result.has_value());
        EXPECT_TRUE(result.error().target_replaced) << result.error().text;
        // In the removal case the set is empty: the updater must not bring back a program that was
        // deleted, nor leave a package behind.
        EXPECT_EQ(test::entries(install.path()), c.after);
        if (c.after.contains("zelqa-ai")) {
            // The other program's version survives, although the release offered is validly
            // signed.
            EXPECT_EQ(read_file(target), "upgraded");
        }
    }
}

TEST(UpdaterConfigTest, ReadsTheThreeSettingsAndRefusesUnsafeOrMalformedOnes) {
    const std::string pubkey =
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTY0NDRFMzZGNDJFMUI1MgpSV1JTR3k3ME5rNU"
        "Vsa2xlVlowQnEr"
        "MXRsWDlnYjJCSCtPVkpzc2gvQUc1YUl6OWxnOWdqN0FJSgo=";
    nlohmann::json good = {{"endpoints", {"https://zelqa.ai/releases/latest.json"}},
                           {"pubkey", pubkey},
                           {"requireSignedVersion", true}};
    auto config = parse_updater_config(good);
    ASSERT_TRUE(config.has_value()) << config.error();
    EXPECT_EQ(config->endpoints, std::vector<std::string>{"https://zelqa.ai/releases/latest.json"});
    EXPECT_EQ(minisign_key_id_text(config->public_key.key_id), "96444E36F42E1B52");
    EXPECT_TRUE(config->require_signed_version);

    // Leaving the rule out means the strict behaviour, so settings that forget it do not accept
    // signatures without a version.
    auto without_rule = good;
    without_rule.erase("requireSignedVersion");
    EXPECT_TRUE(parse_updater_config(without_rule).value().require_signed_version);

    struct Case {
        const char* key;
        nlohmann::json value;
        const char* failure;
    };
    // Every case alters one setting of a configuration known to be good, so the failure can come
    // from that setting alone. Braces around a single value make a one-element array, so {42} is a
    // list holding a number, not the number itself.
    const Case cases[] = {
        {"endpoints", nlohmann::json::array(), "Updater settings name no endpoint"},
        {"endpoints", {"http://zelqa.ai/releases/latest.json"}, "Updater endpoint must use https"},
        {"endpoints", {42}, "Updater endpoint is not a string"},
        {"pubkey", "RWQ=", "Invalid public key"},
        {"pubkey", 7, "Updater settings have no public key"},
        {"requireSignedVersion", "yes", "requireSignedVersion is not a boolean"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one bad value from carrying over into the next.
        auto settings = good;
        settings[c.key] = c.value;
        auto parsed = parse_updater_config(settings);
        ASSERT_FALSE(parsed.has_value()) << c.key << " = " << c.value;
        EXPECT_NE(parsed.error().find(c.failure), std::string::npos) << parsed.error();
    }
    EXPECT_FALSE(parse_updater_config(nlohmann::json::array()).has_value());
}

TEST(UpdaterTarget, IsThisExecutableWhenItDoesNotRunFromTheNamedImage) {
    test::TempDir dir;
    write_file(dir / "editor", "another program");
    // Mimics a start from inside another AppImage: its runtime sets APPIMAGE, and child processes
    // inherit it. Trusting the variable alone would make the updater overwrite the editor instead
    // of this program.
    ScopedEnv appimage("APPIMAGE", (dir / "editor").string());
    ScopedEnv appdir("APPDIR", std::nullopt);
    auto target = default_install_target();
    ASSERT_TRUE(target.has_value()) << target.error();
    // Compares the files themselves and not their paths, since /proc/self/exe is a link whose text
    // differs from the real path.
    EXPECT_TRUE(std::filesystem::equivalent(target->path, "/proc/self/exe"));
    EXPECT_EQ(target->still_there(), true);
}

// The exit's mark lasts for the rest of the process, so the test runs in a child process of its
// own.
TEST(PackageFileTest, OnceTheExitHasBegunThePackageIsGoneAndNoneIsInstalled) {
    // In this style the child starts the test binary afresh and runs just this test, instead of
    // carrying on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto body = [] {
        // A failed gtest assertion in the child would not reach the parent. The exit code does: 1
        // fails EXPECT_EXIT, and the reason goes to stderr.
        const auto fail = [](const char* why) {
            std::fprintf(stderr, "%s\n", why);
            std::_Exit(1);
        };
        test::TempDir install;
        const auto target = install / "zelqa-ai";
        write_file(target, "old program");
        auto package = PackageFile::create(target);
        if (!package || !write_all(package->fd(), "half a pack")) fail("no package file");
        const auto partial = package->path();
        abandon_package_download();
        // The name goes at once, while the download may still write to the open file.
        if (std::filesystem::exists(partial)) fail("the partial package is still there");
        // On POSIX systems a file without a name stays usable through its open descriptor, so a
        // download in progress can go on writing and needs no coordination with the exit.
        if (!write_all(package->fd(), "age")) fail("the writer lost its file");
        // The identity is taken right now from an untouched target, so a replaced program cannot
        // be the cause of the refusal; ECANCELED confirms that the cause is the exit.
        auto installed = package->install(0755, identify_file(target).value());
        if (installed || installed.error().error != ECANCELED) fail("the package was installed");
        if (read_file(target) != "old program") fail("the program was replaced");
        if (test::entries(install.path()) != std::set<std::string>{"zelqa-ai"})
            fail("something stays beside the program");
        if (auto again = PackageFile::create(target); again || again.error() != ECANCELED)
            fail("a new package was begun");
        // Removed by hand because _Exit runs no destructors, so the temporary directory would
        // otherwise stay behind.
        std::filesystem::remove_all(install.path());
        std::_Exit(0);
    };
    EXPECT_EXIT(body(), ::testing::ExitedWithCode(0), "");
}

// The package stays locked by its writer until it has taken the target's place or is gone.
class PackageFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { write_file(target_, "started"); }

    // flock ties a lock to the open file description, not to the process, so opening the path
    // again conflicts with the package's own lock even within this test. LOCK_NB returns at once
    // instead of waiting. A file that cannot be opened counts as not locked, and a lock won by the
    // probe ends when fd closes on return.
    static bool locked_elsewhere(const std::filesystem::path& path) {
        UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd) return false;
        return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    }

    test::TempDir dir_;
    // Built from dir_, so it must stay declared after it.
    std::filesystem::path target_ = dir_ / "zelqa-ai";
};

TEST_F(PackageFileOnDisk, InstallsOnlyOverTheFileRecordedAtTheTargetAndIsLockedUntilThen) {
    struct Case {
        const char* what;
        std::function<void()> change;
        std::optional<std::string> target_after; // nothing: no file there
        bool installed;
    };
    const Case cases[] = {
        {"unchanged", [] {}, "package", true},
        {"another file renamed over it",
         [this] {
             write_file(dir_ / "upgraded", "upgraded");
             std::filesystem::rename(dir_ / "upgraded", target_);
         },
         "upgraded", false},
        {"removed", [this] { std::filesystem::remove(target_); }, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written again for each case, because the one before may have replaced or removed the
        // target.
        write_file(target_, "started");
        const auto started = identify_file(target_).value();
        auto package = PackageFile::create(target_);
        ASSERT_TRUE(package.has_value());
        ASSERT_TRUE(write_all(package->fd(), "package"));
        EXPECT_TRUE(is_package_file_name(package->path().filename().string(), "zelqa-ai"));
        // Checked before the change and the install, while the writer is still expected to hold
        // the lock.
        EXPECT_TRUE(locked_elsewhere(package->path()));
        c.change();
        auto installed = package->install(0755, started);
        EXPECT_EQ(installed.has_value(), c.installed);
        if (!installed) {
            EXPECT_EQ(installed.error().step, PackageFile::Step::TARGET_REPLACED);
        }
        if (c.target_after) {
            EXPECT_EQ(read_file(target_), *c.target_after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(target_));
        }
        const std::set<std::string> beside =
            c.target_after ? std::set<std::string>{"zelqa-ai"} : std::set<std::string>{};
        // The package object is still in scope here, so its destructor cannot have tidied up: a
        // refused install has to remove its own file.
        EXPECT_EQ(test::entries(dir_.path()), beside);
    }
}

TEST_F(PackageFileOnDisk, TheSweepRemovesOnlyMarkedPackagesThatNoWriterHolds) {
    // A package being written, and one whose writer is gone (a killed process leaves its file but
    // not its lock).
    auto live = PackageFile::create(target_);
    ASSERT_TRUE(live.has_value());
    ASSERT_TRUE(write_all(live->fd(), "half a package"));
    auto orphan = PackageFile::create(target_);
    ASSERT_TRUE(orphan.has_value());
    // Dropping the lock while keeping the file gives the state a killed writer leaves, without
    // needing a second process.
    ASSERT_EQ(::flock(orphan->fd(), LOCK_UN), 0);
    const std::string orphan_name = orphan->path().filename();
    // A well-formed leftover name: a dot, the target's name, the marker and twelve letters or
    // digits. Nothing holds a lock on it, so the sweep must take it.
    const std::string stale = ".zelqa-ai.zelqa-update-AbCdEf123456";
    write_file(dir_ / stale, "left by a crash");
    // The user's own files, and names that only look alike.
    const std::vector<std::string> kept = {
        ".zelqa-ai.backup",
        ".zelqa-ai.sha256",
        ".zelqa-ai.config",
        ".zelqa-ai.AbC123",
        "zelqa-ai.zelqa-update-AbCdEf123456",
        ".zelqa-ai.zelqa-update-AbCdEf12345",
        ".zelqa-ai.zelqa-update-AbCdEf1234567",
        ".zelqa-ai.zelqa-update-AbCdEf12345-",
        ".zelqa.zelqa-update-AbCdEf123456",
    };
    for (const auto& name : kept) write_file(dir_ / name, "mine");
    write_file(dir_ / "elsewhere", "a link's target");
    // The link and the directory carry perfectly valid package names, so it is their file type
    // that must protect them; the sweep may neither remove the link nor reach through it to its
    // target.
    std::filesystem::create_symlink(dir_ / "elsewhere",
                                    dir_ / ".zelqa-ai.zelqa-update-LinkLinkLink");
    std::filesystem::create_directory(dir_ / ".zelqa-ai.zelqa-update-DirDirDirDir");

    remove_leftover_packages(target_);

    // Built from what must survive, so the orphan and the stale file fail the comparison if they
    // are still there, and so does anything else the sweep took by mistake.
    std::set<std::string> expected(kept.begin(), kept.end());
    expected.insert({"zelqa-ai", "elsewhere", ".zelqa-ai.zelqa-update-LinkLinkLink",
                     ".zelqa-ai.zelqa-update-DirDirDirDir", live->path().filename()});
    EXPECT_EQ(test::entries(dir_.path()), expected);
    for (const auto& name : kept) EXPECT_EQ(read_file(dir_ / name), "mine") << name;
    EXPECT_EQ(read_file(dir_ / "elsewhere"), "a link's target");
    EXPECT_FALSE(std::filesystem::exists(dir_ / orphan_name));

    // The download that was spared goes on to its end.
    ASSERT_TRUE(write_all(live->fd(), " and the rest"));
    ASSERT_TRUE(live->install(0755, identify_file(target_).value()));
    EXPECT_EQ(read_file(target_), "half a package and the rest");
}

// A sweep may run at any moment of another package's creation, the moment before its lock
// included: every package handed out stays named and locked while the sweeps go on.
TEST_F(PackageFileOnDisk, APackageIsNeverHandedOutUnlockedWhileSweepsRun) {
    std::atomic<bool> stop{false};
    std::thread sweeper([&] {
        while (!stop) remove_leftover_packages(target_);
    });
    int lost = 0;
    // Many short rounds give the sweeper a chance to hit the narrow gap between creating a file
    // and locking it. The loop ends at the first loss, since one is enough to fail.
    for (int i = 0; i < 3000 && lost == 0; ++i) {
        auto package = PackageFile::create(target_);
        ASSERT_TRUE(package.has_value());
        struct stat open_st {};
        struct stat named_st {};
        ASSERT_EQ(::fstat(package->fd(), &open_st), 0);
        // fstat describes the open file even when its name is gone, while stat looks up the name.
        // A missing name or a different inode therefore means that a sweep took the package before
        // it was handed out.
        if (::stat(package->path().c_str(), &named_st) != 0 || named_st.st_ino != open_st.st_ino)
            ++lost;
    }
    // Must be set before the join, or the sweeper would loop on and the join would never return.
    stop = true;
    sweeper.join();
    EXPECT_EQ(lost, 0);
}

} // namespace
} // namespace zelqa::base
