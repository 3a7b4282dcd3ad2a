#include "shell/program_load.hpp"

#include <gtest/gtest.h>

namespace zelqa::shell {
namespace {

TEST(ProgramLoadTest, FollowsTheProgramsLoadToTheEndOfItsFirstDocument) {
    ProgramLoad load;
    EXPECT_EQ(load.current(), 0U);

    // The program's first page: asked, started, redirected (refused), failed.
    load.begins();
    EXPECT_EQ(load.current(), 1U);
    load.load_started();
    EXPECT_EQ(load.current(), 1U);
    load.redirect_refused("https://other.example/");
    EXPECT_EQ(load.take_refused_redirect(), "https://other.example/");
    EXPECT_EQ(load.take_refused_redirect(), std::nullopt);

    // Reload: a new number; its first document keeps it, until the page loads another itself.
    load.begins();
    load.load_started();
    load.committed();
    EXPECT_EQ(load.current(), 2U);
    // A frame of the committed document redirected elsewhere is not the load's own.
    load.redirect_refused("https://frame.example/");
    EXPECT_EQ(load.take_refused_redirect(), std::nullopt);
    load.load_started();
    EXPECT_EQ(load.current(), 0U);
    // A redirect refused in a load the page started is not the program's.
    load.redirect_refused("https://other.example/");
    EXPECT_EQ(load.take_refused_redirect(), std::nullopt);
}

TEST(ProgramLoadTest, ARefusedRedirectIsForgottenOnceTheLoadMovesOn) {
    ProgramLoad load;
    load.begins();
    load.load_started();
    load.redirect_refused("https://other.example/");
    // The program started another load before the first one's failure was reported.
    load.begins();
    load.load_started();
    EXPECT_EQ(load.take_refused_redirect(), std::nullopt);
    EXPECT_EQ(load.current(), 2U);
}

} // namespace
} // namespace zelqa::shell
