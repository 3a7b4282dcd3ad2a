#include "shell/navigation_count.hpp"

#include <gtest/gtest.h>

namespace zelqa::shell {
namespace {

TEST(NavigationCountTest, EachNavigationCountsOnceAndAConditionalOneYieldsToNewerOnes) {
    NavigationCount count;
    // The first page, loaded by the program: its start is not a navigation of its own.
    count.own_load_begins();
    count.load_started();
    EXPECT_EQ(count.now(), 0U);

    // A check starts; a link is asked for (counted at the request), then its load starts.
    const auto check = count.now();
    count.program_navigation();
    count.own_load_begins();
    count.load_started();
    EXPECT_EQ(count.now(), 1U);
    EXPECT_FALSE(count.program_navigation_since(check));
    EXPECT_EQ(count.now(), 1U);

    // A check that started after the link navigates, and counts as a navigation itself.
    const auto later = count.now();
    EXPECT_TRUE(count.program_navigation_since(later));
    count.own_load_begins();
    count.load_started();
    EXPECT_EQ(count.now(), 2U);
    EXPECT_FALSE(count.program_navigation_since(later));

    // The page leaves on its own: newer than any check started before.
    const auto before_page = count.now();
    count.load_started();
    EXPECT_EQ(count.now(), 3U);
    EXPECT_FALSE(count.program_navigation_since(before_page));
    EXPECT_TRUE(count.program_navigation_since(count.now()));
}

} // namespace
} // namespace zelqa::shell
