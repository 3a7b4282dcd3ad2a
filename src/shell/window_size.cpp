#include "shell/window_size.hpp"

#include <algorithm>

namespace zelqa::shell {

WindowSizes fit_to_work_area(WindowSizes wanted, int area_width, int area_height) {
    if (area_width <= 0 || area_height <= 0) return wanted;
    const int room_width = area_width;
    const int room_height = std::max(1, area_height - FRAME_ALLOWANCE);
    WindowSizes fitted;
    fitted.min_width = std::min(wanted.min_width, room_width);
    fitted.min_height = std::min(wanted.min_height, room_height);
    fitted.width = std::clamp(wanted.width, fitted.min_width, room_width);
    fitted.height = std::clamp(wanted.height, fitted.min_height, room_height);
    return fitted;
}

} // namespace zelqa::shell
