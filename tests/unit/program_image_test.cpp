#include "base/sys/program_image.hpp"

#include <gtest/gtest.h>

#include "support/process.hpp"

namespace zelqa::base {
namespace {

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

} // namespace
} // namespace zelqa::base
