/*
 * Sets XDG_SESSION_TYPE and DISPLAY to each pair in a table and checks what is_wayland_or_headless
 * answers. A session type of "wayland" in any mix of case gives true by itself; otherwise the
 * answer is true just when DISPLAY is unset or blank.
 */
#include "app/window/environment.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "support/process.hpp"

namespace zelqa::app {
namespace {

using test::ScopedEnv;

TEST(IsWaylandOrHeadless, SessionTypeAndDisplayTable) {
    const std::nullopt_t unset = std::nullopt;
    // Blanks count differently in the two variables: "wayland " with a trailing space is not
    // Wayland, so ":0" makes it false, while a DISPLAY of white space alone is taken as empty.
    struct Case {
        std::optional<std::string> session;
        std::optional<std::string> display;
        bool expected;
    } cases[] = {
        {"wayland", ":0", true},
        {"Wayland", ":0", true},
        {"WAYLAND", unset, true},
        {"wAyLaNd", ":1", true},
        {"x11", ":0", false},
        {unset, ":0", false},
        {"tty", "localhost:10.0", false},
        {"x11", unset, true},
        {unset, unset, true},
        {unset, "", true},
        {unset, " \t ", true},
        {unset, "\xE3\x80\x80", true},        // ideographic space: Unicode white space
        {unset, "\xC2\xA0:0\xC2\xA0", false}, // blanks around a real value
        {"waylandx", ":0", false},
        {"waylandx", unset, true},
        {"wayland ", ":0", false},
        {" wayland", ":0", false},
        {"waylan\xC3\xA9", ":0", false},
        {"\xFFwayland", ":0", false}, // not valid UTF-8: not Wayland, DISPLAY decides
        {unset, "\xFF:0", true},      // a DISPLAY that is not valid UTF-8 counts as empty
    };
    for (const auto& c : cases) {
        // Both guards live for one iteration, so no row runs with the values of the row before.
        ScopedEnv session("XDG_SESSION_TYPE", c.session);
        ScopedEnv display("DISPLAY", c.display);
        EXPECT_EQ(is_wayland_or_headless(), c.expected)
            << "XDG_SESSION_TYPE=" << testing::PrintToString(c.session)
            << " DISPLAY=" << testing::PrintToString(c.display);
    }
}

} // namespace
} // namespace zelqa::app
