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

// Fits `wanted` into a work area of `area_width` x `area_height` logical pixels, less the frame
// allowance: a size that fits stays, a larger one shrinks to the room, and the minimum never
// exceeds it. An unknown (empty) work area leaves the sizes as they are.
[[nodiscard]] WindowSizes fit_to_work_area(WindowSizes wanted, int area_width, int area_height);

} // namespace zelqa::shell
