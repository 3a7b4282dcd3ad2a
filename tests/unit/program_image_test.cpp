#include "base/sys/program_image.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "support/process.hpp"

namespace zelqa::base {
namespace {

using test::ScopedEnv;
using test::TempDir;
using test::write_file;

// An image mounted at <tmp>/mount, the program inside it, a foreign executable beside it.
class ProgramImageRule : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "mount/usr/bin");
        std::filesystem::create_directories(dir_ / "elsewhere");
        write_file(exe(), "program");
        write_file(dir_ / "Zelqa.AppImage", "image");
        write_file(dir_ / "editor", "another program");
        std::filesystem::create_directory_symlink(dir_ / "mount", dir_ / "mount-link");
    }
    std::filesystem::path exe() const { return dir_ / "mount/usr/bin/zelqa-ai"; }
    std::string at(const char* name) const { return (dir_ / name).string(); }

    TempDir dir_;
};

TEST_F(ProgramImageRule, AppImageCountsOnlyWhenThisProgramRunsFromIt) {
    struct Case {
        const char* appimage; // under the temp dir; "" for an empty value, nullptr for unset
        const char* appdir;
        bool image; // the image, else the executable
    };
    const Case cases[] = {
        {"Zelqa.AppImage", "mount", true},
        {"Zelqa.AppImage", "mount/", true},
        {"Zelqa.AppImage", "mount-link", true}, // the mount point reached through a link
        {"Zelqa.AppImage", "mount/usr", true},
        {nullptr, "mount", false},
        {"", "mount", false},
        {"Zelqa.AppImage", nullptr, false}, // inherited by a program started from an image
        {"Zelqa.AppImage", "", false},
        {"editor", "elsewhere", false},   // this program does not run inside APPDIR
        {"Zelqa.AppImage", "mou", false}, // a prefix of a name is not the folder
        {"Zelqa.AppImage", "missing", false},
        {"missing.AppImage", "mount", false},
        {"elsewhere", "mount", false}, // a folder, not a file
    };
    for (const auto& c : cases) {
        const std::string appimage = c.appimage && *c.appimage ? at(c.appimage) : std::string();
        const std::string appdir = c.appdir && *c.appdir ? at(c.appdir) : std::string();
        const auto chosen = choose_program_image(c.appimage ? appimage.c_str() : nullptr,
                                                 c.appdir ? appdir.c_str() : nullptr, exe());
        EXPECT_EQ(chosen, c.image ? std::filesystem::path(appimage) : exe())
            << "APPIMAGE=" << (c.appimage ? c.appimage : "(unset)")
            << " APPDIR=" << (c.appdir ? c.appdir : "(unset)");
    }
}

// What an update replaces is the file that was started: the running executable, or the image file a
// bundle was started from (not the executable inside the bundle's mount).
TEST(ProgramImageRecord, IsThePathWithTheFileStartedAndNoticesAReplacement) {
    TempDir dir;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe");
    const auto image = dir / "Zelqa.AppImage";
    write_file(image, "image");
    struct Case {
        const char* what;
        std::optional<std::string> appimage;
        std::filesystem::path recorded;
        std::filesystem::path file; // the file whose identity is recorded
    };
    const Case cases[] = {
        {"executable", std::nullopt, exe, "/proc/self/exe"},
        {"bundle", image.string(), image, image},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv appimage("APPIMAGE", c.appimage);
        ScopedEnv appdir("APPDIR", exe.parent_path().string());
        auto recorded = record_program_image();
        ASSERT_TRUE(recorded.has_value()) << recorded.error();
        EXPECT_EQ(recorded->path, c.recorded);
        struct stat st {};
        ASSERT_EQ(::stat(c.file.c_str(), &st), 0);
        EXPECT_EQ(recorded->device, st.st_dev);
        EXPECT_EQ(recorded->inode, st.st_ino);
        EXPECT_EQ(recorded->still_there(), true);
    }

    // A package upgrade renames a new file over the path: same name, another file.
    const auto recorded = identify_file(image).value();
    write_file(dir / "Zelqa.AppImage.new", "image");
    std::filesystem::rename(dir / "Zelqa.AppImage.new", image);
    EXPECT_EQ(recorded.still_there(), false);
    std::filesystem::remove(image);
    EXPECT_EQ(recorded.still_there(), std::unexpected(ENOENT));
    EXPECT_EQ(identify_file(image), std::unexpected(ENOENT));
}

} // namespace
} // namespace zelqa::base
