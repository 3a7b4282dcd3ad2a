#include "shell/window_size.hpp"

#include <gtest/gtest.h>

#include <array>

namespace zelqa::shell {
namespace {

TEST(WindowSize, FitsTheWorkAreaLessTheTitleBar) {
    const WindowSizes wanted{1280, 840, 420, 640};
    struct Case {
        int area_width, area_height;
        WindowSizes fitted;
    };
    const Case cases[] = {
        {1920, 1080, {1280, 840, 420, 640}}, // fits: kept
        {1920, 888, {1280, 840, 420, 640}},  // fits with its title bar exactly
        {1920, 887, {1280, 839, 420, 640}},  // a pixel short: the height shrinks
        {1366, 740, {1280, 692, 420, 640}},  // a laptop under a top panel: only the height shrinks
        {1024, 600, {1024, 552, 420, 552}},  // a netbook: both shrink, the minimum height too
        {1024, 570, {1024, 522, 420, 522}},  // the same under a panel
        {1920, 680, {1280, 632, 420, 632}},  // a short screen: the minimum goes down with the room
        {400, 300, {400, 252, 400, 252}},    // smaller than the minimum either way
        {100, 10, {100, 1, 100, 1}},         // no room at all: still a window
        {0, 0, {1280, 840, 420, 640}},       // unknown work area: as asked
        {-5, 600, {1280, 840, 420, 640}},
    };
    for (const auto& c : cases) {
        const auto got = fit_to_work_area(wanted, c.area_width, c.area_height);
        EXPECT_EQ(
            (std::array{got.width, got.height, got.min_width, got.min_height}),
            (std::array{c.fitted.width, c.fitted.height, c.fitted.min_width, c.fitted.min_height}))
            << c.area_width << "x" << c.area_height;
    }
}

TEST(WindowSize, AWorkAreaUnderTheSanityFloorGivesWayToTheMonitor) {
    const WindowSizes wanted{1280, 840, 420, 640};
    struct Case {
        ScreenArea work, monitor, usable;
        WindowSizes fitted;
    };
    const Case cases[] = {
        {{1920, 1040}, {1920, 1080}, {1920, 1040}, {1280, 840, 420, 640}}, // a panel: kept
        {{1920, 40}, {1920, 1080}, {1920, 1080}, {1280, 840, 420, 640}},   // all but 40 px claimed
        {{1, 1}, {1280, 1024}, {1280, 1024}, {1280, 840, 420, 640}},       // a broken manager
        {{1024, 600}, {1024, 600}, {1024, 600}, {1024, 552, 420, 552}},    // small but real
        {{1024, 570}, {1024, 600}, {1024, 570}, {1024, 522, 420, 522}},
        {{320, 200}, {640, 400}, {320, 200}, {320, 152, 320, 152}}, // at both floors and a quarter
        {{319, 200}, {640, 400}, {640, 400}, {640, 352, 420, 352}},
        {{320, 199}, {640, 400}, {640, 400}, {640, 352, 420, 352}},
        {{960, 540}, {1920, 1080}, {960, 540}, {960, 492, 420, 492}}, // a quarter exactly
        {{960, 539}, {1920, 1080}, {1920, 1080}, {1280, 840, 420, 640}},
        {{1920, 250}, {1920, 1080}, {1920, 1080}, {1280, 840, 420, 640}}, // above the floors only
        {{1920, 1040}, {0, 0}, {1920, 1040}, {1280, 840, 420, 640}},      // monitor unknown
        {{300, 150}, {300, 150}, {0, 0}, {1280, 840, 420, 640}},          // neither usable
        {{-1, -1}, {-1920, 1080}, {0, 0}, {1280, 840, 420, 640}},
    };
    for (const auto& c : cases) {
        const auto usable = usable_work_area(c.work, c.monitor);
        const auto got = fit_to_work_area(wanted, usable.width, usable.height);
        EXPECT_EQ((std::array{usable.width, usable.height, got.width, got.height, got.min_width,
                              got.min_height}),
                  (std::array{c.usable.width, c.usable.height, c.fitted.width, c.fitted.height,
                              c.fitted.min_width, c.fitted.min_height}))
            << c.work.width << "x" << c.work.height << " on " << c.monitor.width << "x"
            << c.monitor.height;
    }
}

} // namespace
} // namespace zelqa::shell
