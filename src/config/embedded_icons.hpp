#pragma once
// Icon bytes compiled in by the build (rendered from icons/ai.zelqa.app.svg by
// tools/render_icons.py, embedded by tools/embed_assets).
#include <cstddef>
#include <cstdint>

namespace zelqa::config {
extern const std::uint8_t WINDOW_ICON_RGBA[]; // 32 x 32, 8-bit RGBA, rows top to bottom
extern const std::size_t WINDOW_ICON_RGBA_SIZE;
extern const std::uint8_t TRAY_ICON_PNG[]; // 64 x 64 RGBA PNG
extern const std::size_t TRAY_ICON_PNG_SIZE;
} // namespace zelqa::config
