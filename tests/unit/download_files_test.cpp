#include "shell/gtk/download_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.hpp"

namespace zelqa::shell {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

constexpr const char* DEST = "report.pdf";
constexpr const char* PART = "report.pdf.wkdownload";
constexpr const char* TEMP = ".goutputstream-ENGINE";
// A name that is a link to a file outside the folder.
constexpr const char* LINK = "->";

using Files = std::map<std::string, std::string>; // name -> content

// Another process puts `content` under `name` the way editors save: a new file renamed over it.
void put(const fs::path& folder, const std::string& name, const std::string& content) {
    const fs::path fresh = folder / "new";
    if (content == LINK)
        fs::create_symlink(folder.parent_path() / "precious", fresh);
    else
        write_file(fresh, content);
    fs::rename(fresh, folder / name);
}

Files contents(const fs::path& folder) {
    Files found;
    for (const auto& entry : fs::directory_iterator(folder))
        found[entry.path().filename().string()] =
            entry.is_symlink() ? LINK : read_file(entry.path());
    return found;
}

TEST(DownloadFilesTest, ADroppedDownloadRemovesOnlyTheFilesTheEngineMadeAndStillHolds) {
    struct Case {
        const char* what;
        Files before;    // in the folder before the engine opens its files
        Files engine;    // made between the destination's choice and the engine's report
        bool reported;   // the engine reported the destination created
        Files meanwhile; // put there by others while the download runs
        Files left;
    };
    const std::vector<Case> cases = {
        {"the engine's destination and part file go",
         {},
         {{DEST, ""}, {PART, "part"}},
         true,
         {},
         {}},
        {"a file saved under the download's name since stays",
         {},
         {{DEST, ""}, {PART, "part"}},
         true,
         {{DEST, "mine"}},
         {{DEST, "mine"}}},
        {"a file saved under the part file's name since stays",
         {},
         {{DEST, ""}, {PART, "part"}},
         true,
         {{PART, "mine"}},
         {{PART, "mine"}}},
        {"a link put under the download's name stays, and so does what it points to",
         {},
         {{DEST, ""}, {PART, "part"}},
         true,
         {{DEST, LINK}},
         {{DEST, LINK}}},
        {"an earlier part file stays; the engine's temporary file beside it goes, others' stay",
         {{PART, "stale"}, {".goutputstream-OTHER1", "other"}},
         {{DEST, ""}, {TEMP, "part"}},
         true,
         {{".goutputstream-LATER1", "later"}},
         {{PART, "stale"}, {".goutputstream-OTHER1", "other"}, {".goutputstream-LATER1", "later"}}},
        {"two temporary files new at once: neither is known to be the engine's",
         {{PART, "stale"}},
         {{DEST, ""}, {TEMP, "part"}, {".goutputstream-OTHER2", "other"}},
         true,
         {},
         {{PART, "stale"}, {TEMP, "part"}, {".goutputstream-OTHER2", "other"}}},
        {"a temporary file beside a new part file is another program's",
         {},
         {{DEST, ""}, {PART, "part"}, {".goutputstream-OTHER3", "other"}},
         true,
         {},
         {{".goutputstream-OTHER3", "other"}}},
        {"without the engine's report nothing is known to be its own",
         {},
         {{DEST, ""}, {PART, "part"}},
         false,
         {},
         {{DEST, ""}, {PART, "part"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        write_file(dir.path() / "precious", "kept");
        const fs::path folder = dir.path() / "Downloads";
        fs::create_directory(folder);
        for (const auto& [name, content] : c.before) write_file(folder / name, content);

        DownloadFiles files;
        files.expect((folder / DEST).string());
        for (const auto& [name, content] : c.engine) write_file(folder / name, content);
        if (c.reported) files.created();
        for (const auto& [name, content] : c.meanwhile) put(folder, name, content);
        files.remove();

        EXPECT_EQ(contents(folder), c.left);
        EXPECT_EQ(read_file(dir.path() / "precious"), "kept");
    }
}

} // namespace
} // namespace zelqa::shell
