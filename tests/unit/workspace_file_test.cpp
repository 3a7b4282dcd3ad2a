/*
 * Checks how the workspace origin is loaded from and saved to workspace.json in a config
 * directory, using real files in temporary directories. The load tests feed it exact bytes and
 * unusual kinds of file, and expect an origin or nothing, with the file left as it was. The save
 * tests compare the bytes, the mode and the directory listing afterwards, so that a leftover
 * temporary file shows up. Further tests go through symbolic links, or make saving fail and check
 * the error text and that what was there before is still whole.
 */
#include "app/workspace/workspace_file.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/workspace/origin.hpp"
#include "support/process.hpp"

namespace zelqa::app {
namespace {

namespace fs = std::filesystem;

using test::entries;
using test::mode_of;
using test::TempDir;

// Returns void because ASSERT_TRUE needs that; a failure leaves this helper but not the test that
// called it.
void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened reads as an empty string, so a comparison with the expected bytes
// fails instead of throwing.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// For text that is refused, this records a failure and goes on with the default origin, since a
// function that returns a value cannot use ASSERT.
base::Url origin(std::string_view text) {
    auto normalized = normalize_workspace_url(text);
    EXPECT_TRUE(normalized) << text;
    return normalized.value_or(default_origin());
}

// Depth 2 gives "[[]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

struct LoadCase {
    std::string name;
    std::string content;
    std::optional<std::string> expected; // text form of the loaded origin; nullopt means none
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class LoadWorkspaceFile : public testing::TestWithParam<LoadCase> {};

TEST_P(LoadWorkspaceFile, GivesTheSavedOriginOrNothingAndLeavesTheFile) {
    const auto& [name, content, expected] = GetParam();
    TempDir dir;
    const fs::path file = dir.path() / "workspace.json";
    write_bytes(file, content);
    ::chmod(file.c_str(), 0644);

    const auto loaded = load_workspace_origin(dir.path());
    if (expected) {
        ASSERT_TRUE(loaded) << "refused";
        EXPECT_EQ(origin_text(*loaded), *expected);
    } else {
        // The message is evaluated when the check fails, so loaded holds a value there.
        EXPECT_FALSE(loaded) << "loaded " << loaded->href();
    }
    // Loading must not rewrite, tidy or tighten the file. The mode was set to 0644 because saving
    // gives 0600, so a load that saved again would show in the next check.
    EXPECT_EQ(read_bytes(file), content);
    EXPECT_EQ(mode_of(file), 0644u);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"workspace.json"});
}

const std::string VALID = R"({"origin": "https://example.com"})";

// Accepted are an object with exactly one "origin" string, or an array of exactly one string.
// Other keys are skipped, even when repeated or nested 20000 deep, but a second "origin" is
// refused even if equal. The whole text must still be strict JSON in valid UTF-8, so a bad byte in
// a skipped value refuses the file, and so does anything but JSON white space after the end, which
// form feed and NUL are not. The string must then pass as an origin: a path is dropped, while a
// query or user name is refused.
INSTANTIATE_TEST_SUITE_P(
    Table, LoadWorkspaceFile,
    testing::Values(
        LoadCase{"Empty", "", std::nullopt}, LoadCase{"Blank", " \n\t\r\n", std::nullopt},
        LoadCase{"Object", VALID, "https://example.com"},
        LoadCase{"OurOwnBytes", "{\n  \"origin\": \"http://localhost:3000\"\n}\n",
                 "http://localhost:3000"},
        LoadCase{"WhiteSpaceAround", "\r\n\t " + VALID + "\n\n  \r\t", "https://example.com"},
        LoadCase{"TrailingCharacter", VALID + "x", std::nullopt},
        LoadCase{"TrailingFormFeed", VALID + "\f", std::nullopt},
        LoadCase{"TrailingNul", VALID + std::string(1, '\0'), std::nullopt},
        LoadCase{"NulThenGarbage", VALID + std::string(1, '\0') + "garbage", std::nullopt},
        LoadCase{"TrailingSecondValue", VALID + "\n" + VALID, std::nullopt},
        LoadCase{"TrailingComment", VALID + " // saved", std::nullopt},
        LoadCase{
            "OtherKeysSkipped",
            R"({"a": [1, {"b": null}, []], "origin": "https://example.com", "c": {"d": [[{}], {"origin": 5}]},)"
            R"( "e": null, "f": true, "g": -1.5e3, "h": "ü", "i": 18446744073709551615})",
            "https://example.com"},
        LoadCase{"OtherKeyRepeated", R"({"x": 1, "origin": "https://example.com", "x": 2})",
                 "https://example.com"},
        LoadCase{"DeeplyNestedOtherKey",
                 R"({"deep": )" + nested_arrays(20000) + R"(, "origin": "https://a.example"})",
                 "https://a.example"},
        LoadCase{"EscapedKey", R"({"\u006frigin": "https:\/\/example.com"})",
                 "https://example.com"},
        LoadCase{"OriginTwiceEqual",
                 R"({"origin": "https://example.com", "origin": "https://example.com"})",
                 std::nullopt},
        LoadCase{"OriginTwiceDifferent",
                 R"({"origin": "https://a.example", "origin": "https://b.example"})", std::nullopt},
        LoadCase{"NoOrigin", R"({})", std::nullopt},
        LoadCase{"OnlyOtherKeys", R"({"url": "https://example.com"})", std::nullopt},
        LoadCase{"KeyInOtherCase", R"({"Origin": "https://example.com"})", std::nullopt},
        LoadCase{"OriginNull", R"({"origin": null})", std::nullopt},
        LoadCase{"OriginNumber", R"({"origin": 443})", std::nullopt},
        LoadCase{"OriginBool", R"({"origin": true})", std::nullopt},
        LoadCase{"OriginObject", R"({"origin": {"href": "https://example.com"}})", std::nullopt},
        LoadCase{"OriginArray", R"({"origin": ["https://example.com"]})", std::nullopt},
        LoadCase{"Array", R"(["https://example.com"])", "https://example.com"},
        LoadCase{"ArrayEmpty", "[]", std::nullopt},
        LoadCase{"ArrayTwoStrings", R"(["https://example.com", "https://example.com"])",
                 std::nullopt},
        LoadCase{"ArrayNumber", "[1]", std::nullopt},
        LoadCase{"ArrayStringThenNull", R"(["https://example.com", null])", std::nullopt},
        LoadCase{"ArrayNested", R"([["https://example.com"]])", std::nullopt},
        LoadCase{"RootString", R"("https://example.com")", std::nullopt},
        LoadCase{"RootNull", "null", std::nullopt},
        LoadCase{"ByteOrderMark", "\xEF\xBB\xBF" + VALID, std::nullopt},
        LoadCase{"TrailingCommaInObject", R"({"origin": "https://example.com",})", std::nullopt},
        LoadCase{"TrailingCommaInArray", R"(["https://example.com",])", std::nullopt},
        LoadCase{"CommentInside", R"({/* saved */ "origin": "https://example.com"})", std::nullopt},
        LoadCase{"SingleQuotes", R"({'origin': 'https://example.com'})", std::nullopt},
        LoadCase{"Unterminated", R"({"origin": "https://example.com")", std::nullopt},
        LoadCase{"InvalidUtf8InOtherValue",
                 R"({"origin": "https://example.com", "x": ")"
                 "\xFF"
                 R"("})",
                 std::nullopt},
        LoadCase{"OverlongUtf8",
                 R"({"origin": "https://example.com", "x": ")"
                 "\xC0\xAF"
                 R"("})",
                 std::nullopt},
        LoadCase{"EncodedSurrogate",
                 R"({"origin": "https://example.com", "x": ")"
                 "\xED\xA0\x80"
                 R"("})",
                 std::nullopt},
        LoadCase{"LoneSurrogateEscape", R"({"origin": "https://example.com", "x": "\ud800"})",
                 std::nullopt},
        LoadCase{"PlainHttpElsewhere", R"({"origin": "http://example.com"})", std::nullopt},
        LoadCase{"Query", R"({"origin": "https://example.com/?a=1"})", std::nullopt},
        LoadCase{"UserName", R"({"origin": "https://me@example.com"})", std::nullopt},
        LoadCase{"ShellHost", R"({"origin": "https://zelqa.localhost"})", std::nullopt},
        LoadCase{"EmptyOrigin", R"({"origin": ""})", std::nullopt},
        LoadCase{"EscapedControl", R"({"origin": "https://exa\tmple.com"})", std::nullopt},
        LoadCase{"PathPortCaseDropped", R"({"origin": "https://Example.COM:443/app/"})",
                 "https://example.com"},
        LoadCase{"NoScheme", R"({"origin": "localhost:3000"})", "https://localhost:3000"},
        LoadCase{"InternationalDomain", R"({"origin": "https://bücher.de"})",
                 "https://xn--bcher-kva.de"}),
    [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(WorkspaceFile, NothingToLoadCreatesNothing) {
    TempDir dir;
    const fs::path config = dir.path() / "config" / "ai.zelqa.app";
    EXPECT_FALSE(load_workspace_origin(config));
    // Checks the topmost missing directory, so creating any part of the path would be noticed.
    EXPECT_FALSE(fs::exists(dir.path() / "config"));

    fs::create_directories(config);
    EXPECT_FALSE(load_workspace_origin(config));
    EXPECT_TRUE(fs::is_empty(config));

    // A directory where the file should be is unreadable as a file.
    fs::create_directory(config / "workspace.json");
    EXPECT_FALSE(load_workspace_origin(config));

    // An empty directory must give no path: joined with the file name it would mean workspace.json
    // in the current working directory.
    EXPECT_FALSE(workspace_config_path(""));
    EXPECT_FALSE(load_workspace_origin(""));
}

TEST(WorkspaceFile, OnlyARegularFileWithinTheBoundIsRead) {
    using namespace std::chrono_literals;
    // 33 bytes of JSON and then as many spaces as the bound allows, so 33 bytes too many. As white
    // space it is still valid JSON, so size alone is the reason to refuse it, and a reader that
    // merely stopped at the bound would wrongly accept it.
    const std::string padded_valid = VALID + std::string(WORKSPACE_CONFIG_MAX_BYTES, ' ');
    struct Case {
        const char* name;
        // Gets the directory too, because the link case needs a second file beside workspace.json.
        std::function<void(const fs::path& file, const fs::path& dir)> make;
        bool loads;
    };
    for (const auto& c : std::vector<Case>{
             {"link to a regular file",
              [](const fs::path&file, const fs::path&dir) {
                  write_bytes(dir / "saved.json", VALID);
                  fs::create_symlink(dir / "saved.json", file);
              },
              true},
             {"at the bound",
              [](const fs::path&file, const fs::path&) {
                  // VALID and its padding add up to exactly the bound, which is still allowed.
                  write_bytes(file,
                              VALID + std::string(WORKSPACE_CONFIG_MAX_BYTES - VALID.size(), '\n'));
              },
              true},
             {"over the bound",
              [&](const fs::path&file, const fs::path&) { write_bytes(file, padded_valid); },
              false},
             {"link to /dev/zero",
              [](const fs::path&file, const fs::path&) { fs::create_symlink("/dev/zero", file); },
              false},
             {"FIFO", [](const fs::path&file, const fs::path&) { test::make_fifo(file); }, false},
         }) {
        TempDir dir;
        const fs::path file = dir.path() / "workspace.json";
        c.make(file, dir.path());
        // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no
        // end, so the load runs under a time limit. The outer value says whether it finished, the
        // inner one whether an origin was loaded.
        const auto loaded =
            test::within(5s, [&] { return load_workspace_origin(dir.path()); }, {file});
        ASSERT_TRUE(loaded) << c.name << ": still reading after 5 s";
        EXPECT_EQ(loaded->has_value(), c.loads) << c.name;
    }
}

TEST(WorkspaceFile, SavesExactBytesPrivatelyAndLoadsThemBack) {
    struct Case {
        std::string_view typed;
        std::string_view stored;
    };
    // What is stored is the normalised form: the path goes but port 8443 stays, the long IPv6
    // address shrinks to [::1], a final dot in the host is kept, and a name without a scheme gets
    // https.
    for (const auto& [typed, stored] : std::vector<Case>{
             {"https://Example.com:8443/path", "https://example.com:8443"},
             {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080"},
             {"https://bücher.de.", "https://xn--bcher-kva.de."},
             {"localhost", "https://localhost"},
         }) {
        TempDir dir;
        ASSERT_TRUE(save_workspace_origin(dir.path(), origin(typed))) << typed;
        const fs::path file = dir.path() / "workspace.json";
        EXPECT_EQ(read_bytes(file), "{\n  \"origin\": \"" + std::string(stored) + "\"\n}\n");
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"workspace.json"});
        const auto loaded = load_workspace_origin(dir.path());
        ASSERT_TRUE(loaded) << typed;
        // Compared as URLs with what was typed, once normalised, so nothing is lost on the way
        // through the file.
        EXPECT_EQ(*loaded, origin(typed));
    }
}

TEST(WorkspaceFile, SerializesThePrettyObject) {
    const auto text = serialize_persisted_workspace("https://app.zelqa.ai");
    ASSERT_TRUE(text);
    // There is no newline after the brace here; the saved file has one, so it is added when
    // saving.
    EXPECT_EQ(*text, "{\n  \"origin\": \"https://app.zelqa.ai\"\n}");
}

TEST(WorkspaceFile, SavingOverAnOpenFileMakesItPrivate) {
    TempDir dir;
    const fs::path file = dir.path() / "workspace.json";
    // At 53 bytes this is longer than the 38 that replace it, so writing over it without cutting
    // it off would leave a tail. The extra key is not carried over.
    write_bytes(file, R"({"origin": "https://old.example", "extra": [1, 2, 3]})");
    ::chmod(file.c_str(), 0644);
    // Confirms the starting mode, as otherwise the 0600 below could have been there from the
    // beginning.
    ASSERT_EQ(mode_of(file), 0644u);

    ASSERT_TRUE(save_workspace_origin(dir.path(), origin("https://new.example")));
    EXPECT_EQ(read_bytes(file), "{\n  \"origin\": \"https://new.example\"\n}\n");
    EXPECT_EQ(mode_of(file), 0600u);
}

TEST(WorkspaceFile, SavingCreatesMissingParents) {
    TempDir dir;
    // Three levels are missing, so creating just the last one would not be enough.
    const fs::path config = dir.path() / "home" / ".config" / "ai.zelqa.app";
    ASSERT_TRUE(save_workspace_origin(config, origin("https://example.com")));
    EXPECT_TRUE(fs::is_directory(config));
    EXPECT_EQ(read_bytes(config / "workspace.json"),
              "{\n  \"origin\": \"https://example.com\"\n}\n");
}

TEST(WorkspaceFile, SaveFailuresNameTheirStep) {
    TempDir dir;
    const fs::path blocker = dir.path() / "blocker";
    write_bytes(blocker, "not a directory");

    struct Case {
        fs::path config_dir;
        std::string error;
    };
    // An empty path fails before any directory is tried. The blocker is a regular file: where it
    // stands in place of the directory the system says "File exists", and where it is a parent,
    // "Not a directory".
    for (const auto& [config_dir, error] : std::vector<Case>{
             {"", "Unable to resolve app config directory"},
             {blocker, "Could not create config directory: File exists (os error 17)"},
             {blocker / "ai.zelqa.app",
              "Could not create config directory: Not a directory (os error 20)"},
         }) {
        const auto saved = save_workspace_origin(config_dir, origin("https://example.com"));
        ASSERT_FALSE(saved) << config_dir;
        EXPECT_EQ(saved.error(), error);
    }
    // A failed save must neither replace the blocker nor leave anything beside it.
    EXPECT_EQ(read_bytes(blocker), "not a directory");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"blocker"});
}

TEST(WorkspaceFile, UnwritableTargetLeavesNoTemporaryFile) {
    TempDir dir;
    fs::create_directory(dir.path() / "workspace.json");
    // The file inside shows that the directory in the way was not emptied or removed to make room.
    write_bytes(dir.path() / "workspace.json" / "keep", "x");

    const auto saved = save_workspace_origin(dir.path(), origin("https://example.com"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not save workspace config: Is a directory (os error 21)");
    // Had a temporary file been written before the failure, it would be listed here.
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"workspace.json"});
    EXPECT_EQ(read_bytes(dir.path() / "workspace.json" / "keep"), "x");
}

// Follows links, and gives 0 if there is nothing at the path. A changed number shows that another
// file has taken the name.
ino_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A config folder whose workspace.json is a link into a dotfiles folder beside it, as dotfile
// managers set it up. A link text starting with "/" is taken from the test's folder.
struct LinkedConfig {
    explicit LinkedConfig(std::string_view link) {
        fs::create_directories(config);
        fs::create_directories(dotfiles / "sub");
        // Relative to the folder that holds it, so it leads to dotfiles/workspace.json wherever it
        // is reached from.
        fs::create_symlink("workspace.json", dotfiles / "current");
        // Leads one level down into dotfiles/sub, so "../sub-link/.." is dotfiles when links are
        // followed. Cancelling the two names as text would give the test's folder instead, and the
        // save would land in the wrong place.
        fs::create_directory_symlink("dotfiles/sub", dir.path() / "sub-link");
        // The leading slash is cut off because joining a path with an absolute one drops the left
        // side: "/dotfiles/workspace.json" has to become a path inside the temporary directory.
        const fs::path text = link.starts_with('/') ? dir.path() / link.substr(1) : fs::path(link);
        fs::create_symlink(text, config / "workspace.json");
    }
    // Must stay first: members are initialised in the order they are declared, and the two paths
    // below are built from it.
    TempDir dir;
    fs::path config = dir.path() / "config";
    fs::path dotfiles = dir.path() / "dotfiles";
};

TEST(WorkspaceFile, ALinkedFileStaysLinkedAndItsTargetIsReplacedInItsOwnFolder) {
    const std::string saved = "{\n  \"origin\": \"https://new.example\"\n}\n";
    struct Case {
        std::string_view link;
        // Whether the target is there before the save; if not, the link dangles and saving has to
        // create the file it names.
        bool existed;
    };
    for (const auto& c : std::vector<Case>{
             {"../dotfiles/workspace.json", true},
             {"/dotfiles/workspace.json", true},
             {"../dotfiles/current", true},           // a link to a link
             {"../sub-link/../workspace.json", true}, // ".." from where the folder link leads
             {"../dotfiles/workspace.json", false},   // dangling: the target is created
         }) {
        const LinkedConfig setup(c.link);
        const fs::path target = setup.dotfiles / "workspace.json";
        if (c.existed) write_bytes(target, VALID);
        const ino_t before = inode_of(target);
        // Read before saving, so a link rewritten to another text, even one leading to the same
        // file, is caught.
        const fs::path link_text = fs::read_symlink(setup.config / "workspace.json");

        ASSERT_TRUE(save_workspace_origin(setup.config, origin("https://new.example"))) << c.link;
        EXPECT_TRUE(fs::is_symlink(setup.config / "workspace.json")) << c.link;
        EXPECT_EQ(fs::read_symlink(setup.config / "workspace.json"), link_text) << c.link;
        EXPECT_EQ(read_bytes(target), saved) << c.link;
        EXPECT_EQ(mode_of(target), 0600u) << c.link;
        // Renamed into place, not rewritten where it stood.
        if (c.existed) {
            // The new file is made while the old one still exists, so the two cannot share an
            // inode number; an equal number would mean the old file was written in place.
            EXPECT_NE(inode_of(target), before) << c.link;
        }
        EXPECT_EQ(entries(setup.config), std::set<std::string>{"workspace.json"}) << c.link;
        // Both folders are listed, so a temporary file left beside the link or beside the target
        // would be seen.
        EXPECT_EQ(entries(setup.dotfiles),
                  (std::set<std::string>{"workspace.json", "current", "sub"}))
            << c.link;
        const auto loaded = load_workspace_origin(setup.config);
        ASSERT_TRUE(loaded) << c.link;
        EXPECT_EQ(origin_text(*loaded), "https://new.example");
    }
}

TEST(WorkspaceFile, ALinkThatCannotBeWrittenThroughFailsAndStays) {
    struct Case {
        std::string_view link;
        std::string error;
    };
    // The first link names a folder that does not exist, the second a folder itself, and the third
    // is workspace.json pointing at itself, which the system gives up on as a loop.
    for (const auto& c : std::vector<Case>{
             {"../missing/workspace.json", "No such file or directory (os error 2)"},
             {"../dotfiles/sub", "Is a directory (os error 21)"},
             {"workspace.json", "Too many levels of symbolic links (os error 40)"},
         }) {
        const LinkedConfig setup(c.link);
        const auto saved = save_workspace_origin(setup.config, origin("https://new.example"));
        ASSERT_FALSE(saved) << c.link;
        EXPECT_EQ(saved.error(), "Could not save workspace config: " + c.error);
        // None of these links starts with a slash, so LinkedConfig stored the text unchanged and
        // it can be compared directly.
        EXPECT_EQ(fs::read_symlink(setup.config / "workspace.json"), c.link);
        EXPECT_EQ(entries(setup.config), std::set<std::string>{"workspace.json"}) << c.link;
        EXPECT_EQ(entries(setup.dotfiles), (std::set<std::string>{"current", "sub"})) << c.link;
        // Missing parents are created for the config directory, but not for the target of a link.
        EXPECT_FALSE(fs::exists(setup.dir.path() / "missing")) << c.link;
    }
}

// Lowers the file-size limit of this process for one scope, as a disk that fills up mid-write
// would.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit fails
        // with an error that the code being tested can report.
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        // Only the soft limit goes down. An unprivileged process cannot raise a lowered hard limit
        // again, so the destructor could not undo that.
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    // The limit goes back up while the signal is still ignored; the other way round, there would
    // be a moment when a write could end the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = nullptr;
};

TEST(WorkspaceFile, WriteCutShortKeepsTheOldFileWhole) {
    TempDir dir;
    const fs::path file = dir.path() / "workspace.json";
    ASSERT_TRUE(save_workspace_origin(dir.path(), origin("https://old.example")));
    // Kept as bytes, to show later that the old file was not touched at all, rather than that it
    // still loads.
    const std::string before = read_bytes(file);

    // Starts out as a success, so the check after the block fails unless the save really stored an
    // error. Declared outside so that it outlives the limit.
    std::expected<void, std::string> saved;
    {
        // The new text is 53 bytes, so with 8 allowed the write breaks off partway. The limit
        // holds for the whole process, test output sent to a file included, so the block ends
        // before any check is made.
        const FileSizeLimit limit(8);
        saved = save_workspace_origin(dir.path(), origin("https://a-much-longer-name.example"));
    }
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Could not save workspace config: File too large (os error 27)");
    EXPECT_EQ(read_bytes(file), before);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"workspace.json"});
    ASSERT_TRUE(load_workspace_origin(dir.path()));
    EXPECT_EQ(origin_text(*load_workspace_origin(dir.path())), "https://old.example");
}

} // namespace
} // namespace zelqa::app
