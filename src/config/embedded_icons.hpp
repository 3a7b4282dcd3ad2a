#pragma once
// Icon bytes compiled in by the build (rendered from icons/ai.zelqa.app.svg by
// tools/render_icons.py, embedded by tools/embed_assets).
#include <cstddef>
#include <cstdint>

namespace zelqa::config {
// The mark at several sizes, smallest first: each is its width and height (32-bit big-endian), then
// its 8-bit RGBA pixels, rows top to bottom.
extern const std::uint8_t WINDOW_ICONS[];
extern const std::size_t WINDOW_ICONS_SIZE;
extern const std::uint8_t TRAY_ICON_PNG[]; // 64 x 64 RGBA PNG
extern const std::size_t TRAY_ICON_PNG_SIZE;
} // namespace zelqa::config
