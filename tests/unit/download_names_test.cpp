#include "app/downloads/download_names.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace zelqa::app {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

using test::TempDir;

void touch(const fs::path& path) {
    std::ofstream file(path);
    ASSERT_TRUE(file) << "cannot create " << path;
}

void write_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream file(path);
    file << text;
    ASSERT_TRUE(file) << "cannot write " << path;
}

struct NameCase {
    const char* what;
    std::string proposed;
    std::string expected;
};

TEST(CleanDownloadName, FollowsTheCleaningSteps) {
    const std::vector<NameCase> cases = {
        {"plain name", "report.pdf", "report.pdf"},
        {"final component of a path", "/home/user/Downloads/report.pdf", "report.pdf"},
        {"trailing slash", "dir/sub/", "sub"},
        {"trailing dot component", "dir/sub/.", "sub"},
        {"empty path", "", "download"},
        {"root only", "/", "download"},
        {"ends in parent", "dir/..", "download"},
        {"invalid UTF-8", "\xff\xfe.pdf", "download"},
        {"overlong UTF-8", "\xc0\xaf.pdf", "download"},
        {"UTF-16 surrogate in UTF-8", "\xed\xa0\x80.pdf", "download"},
        {"after the last backslash", "..\\..\\evil.exe", "evil.exe"},
        {"windows path", "C:\\Users\\me\\file.txt", "file.txt"},
        {"leading dot", ".bashrc", "bashrc"},
        {"only dots and blanks", ". .. . ...", "download"},
        {"trimmed at both ends only", " . my report . pdf . ", "my report . pdf"},
        {"other white space is not trimmed but tab is removed", "\tname\t", "name"},
        {"no-break space stays", "\u00a0name\u00a0", "\u00a0name\u00a0"},
        {"reserved characters vanish", "a:b*c?.txt", "abc.txt"},
        {"every reserved character", "x\"*:<>?|y", "xy"},
        {"only reserved characters", "\"*:<>?|", "download"},
        {"removal can leave a leading dot", "\x01.bashrc", ".bashrc"},
        {"removal leaving a dot", ":.:", "download"},
        {"removal leaving two dots", "|..|", "download"},
        {"control characters",
         "a\x01\x1f\x7f"
         "b\r\n",
         "ab"},
        {"C1 controls", "x\u0080\u0085\u009fy", "xy"},
        {"first non-C1 character stays", "x\u00a0y", "x\u00a0y"},
        {"letters of any script", "日本語 файл é.pdf", "日本語 файл é.pdf"},
        {"four-byte characters", "\U0001F600.png", "\U0001F600.png"},
        {"200 characters keep 180, extension cut", repeat("a", 196) + ".txt", repeat("a", 180)},
        {"200 two-byte characters keep 180", repeat("é", 200), repeat("é", 180)},
        {"removed characters do not count", repeat("a", 179) + ":::bc", repeat("a", 179) + "b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(clean_download_name(c.proposed), c.expected) << c.what;
    }
    EXPECT_EQ(clean_download_name(repeat("é", 200)).size(), 360u);
    EXPECT_EQ(clean_download_name(std::string("a\0b.txt", 7)), "ab.txt");
}

struct FreeNameCase {
    const char* what;
    std::vector<std::string> existing;
    std::string name;
    std::string expected;
};

TEST(FreeDownloadPath, AvoidsExistingFiles) {
    const std::vector<FreeNameCase> cases = {
        {"empty folder", {}, "report.pdf", "report.pdf"},
        {"first number", {"report.pdf"}, "report.pdf", "report (1).pdf"},
        {"second number", {"report.pdf", "report (1).pdf"}, "report.pdf", "report (2).pdf"},
        {"gap is reused", {"report.pdf", "report (2).pdf"}, "report.pdf", "report (1).pdf"},
        {"last extension only", {"archive.tar.gz"}, "archive.tar.gz", "archive.tar (1).gz"},
        {"no extension", {"README"}, "README", "README (1)"},
        {"leading dot is no extension", {".bashrc"}, ".bashrc", ".bashrc (1)"},
        {"empty extension is dropped", {"name."}, "name.", "name (1)"},
        {"fallback name", {"download"}, "download", "download (1)"},
        {"other names do not matter", {"report.txt", "report (1).txt"}, "report.pdf", "report.pdf"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        for (const auto& name : c.existing) touch(dir.path() / name);
        EXPECT_EQ(free_download_path(dir.path(), c.name), dir.path() / c.expected) << c.what;
    }
}

TEST(FreeDownloadPath, AnythingAtThePathIsTaken) {
    TempDir dir;
    fs::create_directory(dir.path() / "report.pdf");
    fs::create_symlink(dir.path() / "missing-target", dir.path() / "report (1).pdf");
    EXPECT_EQ(free_download_path(dir.path(), "report.pdf"), dir.path() / "report (2).pdf");
}

TEST(FreeDownloadPath, AfterAllNumbersTheStemWithDownloadUnchecked) {
    TempDir dir;
    touch(dir.path() / "report.pdf");
    for (int n = 1; n <= MAX_DOWNLOAD_NAME_SUFFIX - 1; ++n)
        touch(dir.path() / ("report (" + std::to_string(n) + ").pdf"));
    EXPECT_EQ(free_download_path(dir.path(), "report.pdf"), dir.path() / "report (999).pdf");

    touch(dir.path() / "report (999).pdf");
    EXPECT_EQ(free_download_path(dir.path(), "report.pdf"), dir.path() / "report-download");
    touch(dir.path() / "report-download");
    EXPECT_EQ(free_download_path(dir.path(), "report.pdf"), dir.path() / "report-download");
    EXPECT_FALSE(fs::exists(dir.path() / "report (1000).pdf"));
}

TEST(FreeDownloadPath, LongNamesAreShortenedToWhatTheFolderCanHold) {
    TempDir probe;
    ASSERT_EQ(::pathconf(probe.path().c_str(), _PC_NAME_MAX), 255)
        << "the rows are written for 255 bytes";
    const std::string smile = "\U0001F600";
    struct LongNameCase {
        const char* what;
        std::string name;   // a cleaned name: at most 180 characters
        std::string first;  // what it becomes in an empty folder
        std::string second; // and once that exists
    };
    const std::vector<LongNameCase> cases = {
        {"a name that fits stays", repeat("é", 100), repeat("é", 100), repeat("é", 100) + " (1)"},
        {"whole characters of a long stem", repeat("é", 180), repeat("é", 127),
         repeat("é", 125) + " (1)"},
        {"the extension survives a long stem", repeat("é", 150) + ".pdf", repeat("é", 125) + ".pdf",
         repeat("é", 123) + " (1).pdf"},
        {"a long extension leaves the stem visible", "a." + repeat(smile, 178),
         "a." + repeat(smile, 63), "a (1)." + repeat(smile, 62)},
        {"a long stem and a long extension share the room", repeat("é", 90) + "." + repeat("ê", 89),
         repeat("é", 64) + "." + repeat("ê", 63), repeat("é", 63) + " (1)." + repeat("ê", 62)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(clean_download_name(c.name), c.name);
        TempDir dir;
        const fs::path first = free_download_path(dir.path(), c.name);
        EXPECT_EQ(first.filename().string(), c.first);
        touch(first);
        const fs::path second = free_download_path(dir.path(), c.name);
        EXPECT_EQ(second.filename().string(), c.second);
        touch(second);
        EXPECT_TRUE(fs::exists(second));
    }
}

TEST(DownloadReservations, HoldEveryNameHandedOutUntilItsDownloadEnds) {
    TempDir dir;
    touch(dir.path() / "same (1).pdf");
    DownloadReservations reservations;
    std::vector<fs::path> handed;
    for (int i = 0; i < 4; ++i) handed.push_back(reservations.reserve(dir.path(), "same.pdf"));
    EXPECT_EQ(handed,
              (std::vector<fs::path>{dir.path() / "same.pdf", dir.path() / "same (2).pdf",
                                     dir.path() / "same (3).pdf", dir.path() / "same (4).pdf"}));

    // A failed download leaves no file, and its name is free again; a finished one leaves its file.
    reservations.release(dir.path() / "same (2).pdf");
    touch(dir.path() / "same.pdf");
    reservations.release(dir.path() / "same.pdf");
    EXPECT_EQ(reservations.reserve(dir.path(), "same.pdf"), dir.path() / "same (2).pdf");
    EXPECT_EQ(reservations.reserve(dir.path(), "same.pdf"), dir.path() / "same (5).pdf");
    // Other folders and other names are not affected.
    TempDir other;
    EXPECT_EQ(reservations.reserve(other.path(), "same.pdf"), other.path() / "same.pdf");
    EXPECT_EQ(reservations.reserve(dir.path(), "other.pdf"), dir.path() / "other.pdf");
}

class DownloadFolder : public ::testing::Test {
protected:
    TempDir root;
    fs::path home = root.path() / "home";
    DownloadEnvironment env{home.string(), std::nullopt, (root.path() / "tmp").string()};

    void write_user_dirs(std::string_view text) {
        write_file(home / ".config" / "user-dirs.dirs", text);
    }
};

TEST_F(DownloadFolder, ReadsTheDownloadEntryOfUserDirs) {
    struct Case {
        const char* what;
        std::string file;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"relative to home", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"\n", home / "Dl"},
        {"absolute", "XDG_DOWNLOAD_DIR=\"/srv/incoming\"\n", "/srv/incoming"},
        {"home itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", home.string() + "/"},
        {"home without slash", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", home.string() + "/"},
        {"blanks around", "  \tXDG_DOWNLOAD_DIR \t= \t\"$HOME/Dl\"  # note\n", home / "Dl"},
        {"escapes", "XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\" \\\\x\"\n",
         home / "My \"Files\" \\x"},
        {"no final newline", "XDG_DOWNLOAD_DIR=\"$HOME/Dl\"", home / "Dl"},
        {"last entry wins",
         "# written by hand\nXDG_DOWNLOAD_DIR=\"$HOME/one\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOWNLOAD_DIR=\"$HOME/two\"\n",
         home / "two"},
        {"invalid entries are skipped",
         "XDG_DOWNLOAD_DIR=\"$HOME/good\"\nXDG_DOWNLOAD_DIR=\"relative\"\nXDG_DOWNLOAD_DIR=$HOME/"
         "unquoted\n"
         "XDG_DOWNLOAD_DIRX=\"/x\"\n#XDG_DOWNLOAD_DIR=\"/commented\"\nXDG_DOWNLOAD_DIR=\"~/"
         "tilde\"\n",
         home / "good"},
        {"other directories only", "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", home},
        {"empty file", "", home},
    };
    for (const auto& c : cases) {
        write_user_dirs(c.file);
        EXPECT_EQ(download_folder(env), c.expected) << c.what;
    }
}

TEST_F(DownloadFolder, AFifoInPlaceOfUserDirsIsNoFileAndNotWaitedOn) {
    using namespace std::chrono_literals;
    const fs::path user_dirs = home / ".config" / "user-dirs.dirs";
    fs::create_directories(user_dirs.parent_path());
    test::make_fifo(user_dirs);
    const auto folder = test::within(5s, [&] { return download_folder(env); }, {user_dirs});
    ASSERT_TRUE(folder) << "still reading after 5 s";
    EXPECT_EQ(*folder, home);
}

TEST_F(DownloadFolder, ConfigHomeFallbacks) {
    write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/from-dot-config\"\n");
    write_file(root.path() / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/from-xdg\"\n");

    env.xdg_config_home = (root.path() / "cfg").string();
    EXPECT_EQ(download_folder(env), home / "from-xdg");
    env.xdg_config_home = "relative/cfg";
    EXPECT_EQ(download_folder(env), home / "from-dot-config");
    env.xdg_config_home = (root.path() / "no-such-dir").string();
    EXPECT_EQ(download_folder(env), home);

    // Without a home, an absolute entry is still usable; one relative to home is not.
    env.home.reset();
    write_file(root.path() / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"/srv/dl\"\n");
    env.xdg_config_home = (root.path() / "cfg").string();
    EXPECT_EQ(download_folder(env), "/srv/dl");
    write_file(root.path() / "cfg" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/dl\"\n");
    EXPECT_EQ(download_folder(env), root.path() / "tmp");
}

TEST_F(DownloadFolder, HomeThenTmpdirThenSlashTmp) {
    EXPECT_EQ(download_folder(env), home);
    env.home.reset();
    EXPECT_EQ(download_folder(env), root.path() / "tmp");
    env.tmpdir.reset();
    EXPECT_EQ(download_folder(env), "/tmp");
}

TEST(DownloadEnvironmentFromProcess, TreatsEmptyValuesAsUnset) {
    const char* saved = std::getenv("TMPDIR");
    const std::optional<std::string> restore =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", "", 1);
    EXPECT_FALSE(DownloadEnvironment::from_process().tmpdir.has_value());
    ::setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(DownloadEnvironment::from_process().tmpdir, "/var/tmp");
    if (restore)
        ::setenv("TMPDIR", restore->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(DownloadEnvironment::from_process().home.has_value());
}

TEST_F(DownloadFolder, DestinationCreatesTheFolderWithItsParents) {
    write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/deep/er/Downloads\"\n");
    const mode_t saved_umask = ::umask(027);
    DownloadReservations reservations;
    const fs::path chosen =
        download_destination("https://host/x/..\\Quarterly: report?.pdf", env, reservations);
    ::umask(saved_umask);

    const fs::path folder = home / "deep" / "er" / "Downloads";
    EXPECT_EQ(chosen, folder / "Quarterly report.pdf");
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0750u);
    ASSERT_EQ(::stat((home / "deep").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0750u);

    touch(chosen);
    reservations.release(chosen);
    EXPECT_EQ(download_destination("Quarterly report.pdf", env, reservations),
              folder / "Quarterly report (1).pdf");
}

TEST_F(DownloadFolder, DestinationGoesOnWhenTheFolderCannotBeCreated) {
    // A file stands where the folder should be: creation fails, and the chosen path is still given.
    write_file(home / "blocked", "");
    write_user_dirs("XDG_DOWNLOAD_DIR=\"$HOME/blocked/Downloads\"\n");
    DownloadReservations reservations;
    EXPECT_EQ(download_destination(".bashrc", env, reservations),
              home / "blocked" / "Downloads" / "bashrc");
}

TEST(DownloadFinishedNotice, NamesTheFileOrFallsBack) {
    struct Case {
        const char* what;
        DownloadResult result;
        std::optional<std::string_view> path;
        DownloadNotice expected;
    };
    const DownloadNotice failed{"Download Failed", "Zelqa could not complete the file download."};
    const auto saved = [](std::string_view name) {
        return DownloadNotice{"Download Complete",
                              "Saved " + std::string(name) + " to your Downloads folder."};
    };
    const std::vector<Case> cases = {
        {"saved", DownloadResult::succeeded, "/home/u/Downloads/report (1).pdf",
         saved("report (1).pdf")},
        {"no path", DownloadResult::succeeded, std::nullopt, saved("File")},
        {"no final component", DownloadResult::succeeded, "/", saved("File")},
        {"final component not text", DownloadResult::succeeded, "/tmp/\xff\xfe", saved("File")},
        {"failed with a path", DownloadResult::failed, "/tmp/x.pdf", failed},
        {"failed without a path", DownloadResult::failed, std::nullopt, failed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(download_finished_notice(c.result, c.path), c.expected) << c.what;
    }
}

} // namespace
} // namespace zelqa::app
