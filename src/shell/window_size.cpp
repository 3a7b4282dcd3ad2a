/*
 * Picks a plausible screen area, then shrinks window sizes into it. An empty area from the first
 * step, passed to the second, leaves the sizes unchanged.
 */
#include "shell/window_size.hpp"

#include <algorithm>
#include <cstdint>

namespace zelqa::shell {
namespace {

bool above_floors(ScreenArea area) {
    return area.width >= MIN_WORK_AREA_WIDTH && area.height >= MIN_WORK_AREA_HEIGHT;
}

std::int64_t pixels(ScreenArea area) {
    // Widened before multiplying, because the product of two ints can overflow int.
    return static_cast<std::int64_t>(area.width) * static_cast<std::int64_t>(area.height);
}

} // namespace

// For a 1920x1080 monitor, a 960x540 work area is exactly a quarter and stays; 800x600 is less and
// gives way to the monitor.
ScreenArea usable_work_area(ScreenArea work_area, ScreenArea monitor) {
    const bool monitor_usable = above_floors(monitor);
    // Without a usable monitor there is no quarter to hold the work area to.
    if (above_floors(work_area) && (!monitor_usable || pixels(work_area) * 4 >= pixels(monitor)))
        return work_area;
    return monitor_usable ? monitor : ScreenArea{};
}

WindowSizes fit_to_work_area(WindowSizes wanted, int area_width, int area_height) {
    if (area_width <= 0 || area_height <= 0) return wanted;
    const int room_width = area_width;
    const int room_height = std::max(1, area_height - FRAME_ALLOWANCE);
    WindowSizes fitted;
    // Minimums shrink first, since `std::clamp` needs its lower bound no greater than its upper.
    // In 1024x600 the room is 552 high, so a minimum height of 700 becomes 552.
    fitted.min_width = std::min(wanted.min_width, room_width);
    fitted.min_height = std::min(wanted.min_height, room_height);
    fitted.width = std::clamp(wanted.width, fitted.min_width, room_width);
    fitted.height = std::clamp(wanted.height, fitted.min_height, room_height);
    return fitted;
}

} // namespace zelqa::shell
