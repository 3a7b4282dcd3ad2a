/*
 * Exercises the file layer on real paths inside temporary directories: replacement through a
 * temporary file, directory creation, and chunked and bounded reads. A test builds its own tree in
 * a TempDir, runs one operation on it, then looks at the result from outside through content, mode
 * bits and directory entries. Failures are compared by errno value, and where the API reports a
 * step or a kind, by that too. The listing checks matter as much as the content checks, since a
 * forgotten temporary file shows nowhere else.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "base/sys/atomic_file.hpp"
#include "base/sys/directories.hpp"
#include "base/sys/file_io.hpp"
#include "support/process.hpp"

namespace zelqa::base {
namespace {

namespace fs = std::filesystem;
using test::entries;
using test::mode_of;
using test::read_file;
using test::TempDir;
using test::write_file;
using namespace std::chrono_literals;

TEST(AtomicFileTest, OnlyACommitReplacesTheTargetAndNoTemporaryFileStays) {
    TempDir dir;
    const fs::path target = dir.path() / "app";
    write_file(target, "old");
    ::chmod(target.c_str(), 0600);
    {
        // This one leaves its scope without a commit, so giving up is the destructor's work: the
        // target must keep "old" and the directory must hold nothing but "app".
        auto dropped = AtomicFile::create(target);
        ASSERT_TRUE(dropped);
        ASSERT_TRUE(dropped->write("never installed"));
        EXPECT_EQ(mode_of(dropped->path()), 0600u);
    }
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"app"});

    auto file = AtomicFile::create(target);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("new"));
    ASSERT_TRUE(file->commit(0755));
    EXPECT_EQ(read_file(target), "new");
    // The old target had mode 0600, so 0755 can only come from the argument of commit, not from
    // the file that was replaced.
    EXPECT_EQ(mode_of(target), 0755u);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"app"});
}

TEST(AtomicFileTest, FailuresNameTheirStepAndLeaveTheDirectoryAsItWas) {
    TempDir dir;
    fs::create_directory(dir.path() / "busy");
    write_file(dir.path() / "busy" / "keep", "x");

    // A regular file cannot be renamed over a directory, so creating and writing succeed and the
    // last step fails with EISDIR. By then a temporary file exists, and the listing below proves
    // that it was removed again.
    const auto renamed = replace_file(dir.path() / "busy", "bytes", 0600);
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error().step, AtomicFile::Step::RENAME);
    EXPECT_EQ(renamed.error().error, EISDIR);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{"busy"});

    // With no parent directory the temporary file cannot be created at all, so the failure belongs
    // to the first step.
    const auto created = replace_file(dir.path() / "missing" / "file", "bytes", 0600);
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error().step, AtomicFile::Step::CREATE);
    EXPECT_EQ(created.error().error, ENOENT);
}

TEST(MakeDirectoriesTest, CreatesMissingParentsAndFailsOnWhatStandsInTheWay) {
    TempDir dir;
    write_file(dir.path() / "file", "x");
    fs::create_directory_symlink(dir.path(), dir.path() / "link");
    struct Case {
        fs::path path;
        int error; // 0 for success
    };
    // The order matters: the first case creates the parents that the second finds already there. A
    // symlink to a directory counts as a directory, a plain file as the last component gives
    // EEXIST, and a plain file further up the path gives ENOTDIR.
    for (const auto& [path, error] : {
             Case{dir.path() / "a" / "b" / "c", 0},
             Case{dir.path() / "a" / "b", 0}, // exists already
             Case{dir.path() / "link", 0},
             Case{dir.path() / "file", EEXIST},
             Case{dir.path() / "file" / "below", ENOTDIR},
         }) {
        const auto made = make_directories(path, 0700);
        EXPECT_EQ(made ? 0 : made.error(), error) << path;
        EXPECT_EQ(fs::is_directory(path), error == 0) << path;
    }
    // The requested mode applies to a parent made on the way as well as to the last directory.
    EXPECT_EQ(mode_of(dir.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(dir.path() / "a" / "b" / "c"), 0700u);
}

TEST(FileIoTest, FilesLargerThanOneReadComeWholeAndInOrder) {
    TempDir dir;
    // Distinct bytes all through, well past any one read, and not a multiple of a power of two.
    std::string content;
    // Appends "0,1,2," and so on until the limit is passed. The last number is 51851 and the text
    // ends at 300002 bytes, so a lost, repeated or swapped chunk changes the result.
    for (std::size_t i = 0; content.size() < 300001; ++i) content += std::to_string(i) + ',';
    const fs::path path = dir.path() / "big";
    {
        UniqueFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        ASSERT_TRUE(out);
        ASSERT_TRUE(write_all(out.get(), content));
    }
    // Compared as a whole, so that a failure does not print 300 kB.
    const auto same = [&](const std::string& read) { return read == content; };
    EXPECT_TRUE(same(read_file(path))) << "written";

    std::string chunks;
    ASSERT_TRUE(read_file_chunks(path, [&](std::string_view chunk) { chunks += chunk; }));
    EXPECT_TRUE(same(chunks)) << "in chunks: " << chunks.size() << " bytes";
    // The limit equals the file size here, which must still be accepted.
    const auto whole = read_regular_file(path, content.size());
    ASSERT_TRUE(whole);
    EXPECT_TRUE(same(*whole)) << "regular file: " << whole->size() << " bytes";

    const auto missing = read_file_chunks(dir.path() / "missing", [](std::string_view) {});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), ENOENT);
    // No open file has descriptor -1, so the write fails with EBADF without any setup.
    const auto unwritable = write_all(-1, "x");
    ASSERT_FALSE(unwritable);
    EXPECT_EQ(unwritable.error(), EBADF);
}

TEST(ReadRegularFileTest, ReadsOnlyRegularFilesWithinTheLimitAndNeverWaits) {
    TempDir dir;
    constexpr std::size_t LIMIT = 16;
    // Exactly 16 bytes with the newline, so this file sits on the limit, while "large" is one byte
    // over it.
    write_file(dir.path() / "file", "sixteen bytes!!\n");
    write_file(dir.path() / "empty", "");
    write_file(dir.path() / "large", std::string(LIMIT + 1, 'x'));
    fs::create_symlink(dir.path() / "file", dir.path() / "link");
    // Reading this device never reaches an end, so it has to be refused for its type and not by
    // reading up to the limit.
    fs::create_symlink("/dev/zero", dir.path() / "zero");
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
    fs::create_directory(dir.path() / "dir");
    // Nobody writes to this pipe. A plain blocking open for reading would wait for a writer, which
    // is why the reads below run under a time limit.
    test::make_fifo(dir.path() / "fifo");
    fs::create_symlink(dir.path() / "fifo", dir.path() / "fifo-link");

    using Kind = ReadFailure::Kind;
    struct Case {
        const char* name;
        std::optional<std::string> content; // nullopt: refused with `kind` and `error`
        Kind kind = Kind::SYSTEM;
        int error = 0;
    };
    for (const auto& c : {
             Case{"file", "sixteen bytes!!\n"},
             Case{"empty", ""},
             Case{"link", "sixteen bytes!!\n"},
             Case{"large", std::nullopt, Kind::TOO_LARGE},
             Case{"zero", std::nullopt, Kind::NOT_REGULAR},
             Case{"dir", std::nullopt, Kind::NOT_REGULAR},
             Case{"fifo", std::nullopt, Kind::NOT_REGULAR},
             Case{"fifo-link", std::nullopt, Kind::NOT_REGULAR},
             Case{"missing", std::nullopt, Kind::SYSTEM, ENOENT},
             Case{"dangling", std::nullopt, Kind::SYSTEM, ENOENT},
         }) {
        const fs::path path = dir.path() / c.name;
        // Two results are nested: the outer one is empty if the call did not finish in 5 s, the
        // inner one is the content or the refusal.
        const auto read =
            test::within(5s, [&] { return read_regular_file(path, LIMIT); }, {dir.path() / "fifo"});
        ASSERT_TRUE(read) << c.name << ": still reading after 5 s";
        if (c.content) {
            // The fallback text turns an unexpected refusal into a readable mismatch instead of an
            // access to a missing value.
            EXPECT_EQ(read->value_or("<refused>"), *c.content) << c.name;
            continue;
        }
        ASSERT_FALSE(*read) << c.name;
        EXPECT_EQ(read->error().kind, c.kind) << c.name;
        EXPECT_EQ(read->error().error, c.error) << c.name;
        EXPECT_EQ(read->error().missing(), c.error == ENOENT) << c.name;
    }
}

TEST(ReadRegularFileTest, TheLimitHoldsWhenTheSizeIsNotKnownBeforehand) {
    // Files under /proc are regular files of size 0 that still have content.
    const auto whole = read_regular_file("/proc/self/status", 1024 * 1024);
    ASSERT_TRUE(whole);
    EXPECT_GT(whole->size(), 16u);
    // A size check before reading would see 0 and let this pass, so the limit must also be applied
    // to the bytes that arrive. The check above, that the file has more than 16 bytes, gives this
    // one its meaning.
    const auto cut = read_regular_file("/proc/self/status", 16);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ReadFailure::Kind::TOO_LARGE);
}

} // namespace
} // namespace zelqa::base
