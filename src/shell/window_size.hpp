#pragma once
// A window's default and minimum inner sizes, fitted to the screen it opens on.

namespace zelqa::shell {

struct WindowSizes {
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
};

// Room kept above the inner area for the title bar that the window manager adds, in logical pixels.
inline constexpr int FRAME_ALLOWANCE = 48;

// Below these a work area is taken for a window manager's or panel's mistake, not for a screen.
inline constexpr int MIN_WORK_AREA_WIDTH = 320;
inline constexpr int MIN_WORK_AREA_HEIGHT = 200;

struct ScreenArea {
    int width = 0;
    int height = 0;
};

// The area to fit a window into: the work area, unless it is narrower or lower than the floors
// above or smaller than a quarter of the monitor; then the monitor, itself held to the same
// floors. Empty when neither is usable.
[[nodiscard]] ScreenArea usable_work_area(ScreenArea work_area, ScreenArea monitor);

// Fits `wanted` into a work area of `area_width` x `area_height` logical pixels, less the frame
// allowance: a size that fits stays, a larger one shrinks to the room, and the minimum never
// exceeds it. An unknown (empty) work area leaves the sizes as they are.
[[nodiscard]] WindowSizes fit_to_work_area(WindowSizes wanted, int area_width, int area_height);

} // namespace zelqa::shell
