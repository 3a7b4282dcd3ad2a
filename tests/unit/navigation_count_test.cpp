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

// What the history list reports after a document has loaded, and whether a check started before it
// yields to it.
TEST(NavigationCountTest, SameDocumentNavigationsThatAddAnEntryAreNewer) {
    struct Case {
        const char* what;
        bool entry_added;
        bool address_changed;
        bool newer;
    };
    const Case cases[] = {
        {"a followed fragment link", true, true, true},
        {"pushState to an in-app route", true, true, true},
        {"replaceState (no entry)", false, true, false},
        {"a sub-frame's navigation (the main frame's address stays)", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NavigationCount count;
        count.own_load_begins();
        count.load_started();
        // The load's own entry comes before its commit: counted at the start already.
        EXPECT_FALSE(count.history_entry_added(true));
        count.load_settled();
        const auto check = count.now();
        if (c.entry_added) {
            EXPECT_EQ(count.history_entry_added(c.address_changed), c.newer);
        }
        EXPECT_EQ(count.program_navigation_since(check), !c.newer);
    }
}

TEST(NavigationCountTest, AProgramNavigationThatEndsWithoutALoadLeavesNothingPending) {
    // (how the program's navigation ends without a load of its own)
    for (const bool stays_in_document : {true, false}) {
        SCOPED_TRACE(stays_in_document ? "a fragment of the document"
                                       : "the user stayed on the page");
        NavigationCount count;
        count.own_load_begins();
        count.load_started();
        count.load_settled();
        count.program_navigation();
        count.own_load_begins();
        if (stays_in_document) {
            EXPECT_TRUE(count.history_entry_added(true));
        } else {
            count.own_load_dropped();
        }
        EXPECT_EQ(count.now(), 1U);
        // The page's next load is its own, newer than a check started before it.
        const auto check = count.now();
        count.load_started();
        EXPECT_FALSE(count.program_navigation_since(check));
    }
}

} // namespace
} // namespace zelqa::shell
