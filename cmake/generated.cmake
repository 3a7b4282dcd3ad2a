# Build-time products: icons rendered from icons/ai.zelqa.app.svg by tools/render_icons.py, the staged
# offline page (its files, fonts from node_modules, web icons) and the compiled-in tables generated from them by tools/embed_assets.
find_program(ZELQA_PYTHON NAMES python3 REQUIRED)
set(ZELQA_GEN_DIR ${CMAKE_BINARY_DIR}/generated)
set(ZELQA_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
set(ZELQA_STAGE_DIR ${CMAKE_BINARY_DIR}/offline-page)
file(MAKE_DIRECTORY ${ZELQA_GEN_DIR})

# The one drawing of the mark; every icon below, embedded or installed, is rendered from it.
set(ZELQA_ICON_SVG ${CMAKE_SOURCE_DIR}/icons/ai.zelqa.app.svg)
find_program(ZELQA_RSVG_CONVERT rsvg-convert REQUIRED)
set(ZELQA_HICOLOR_SIZES 16 24 32 48 64 128 256 512)
set(ZELQA_ICON_OUTPUTS
  ${ZELQA_ICON_DIR}/window-icons.rgba ${ZELQA_ICON_DIR}/tray-64.png
  ${ZELQA_ICON_DIR}/web/icon-32.png ${ZELQA_ICON_DIR}/web/icon-180.png ${ZELQA_ICON_DIR}/web/icon-192.png
  ${ZELQA_ICON_DIR}/web/icon-512.png ${ZELQA_ICON_DIR}/web/icon-maskable-512.png)
foreach(size ${ZELQA_HICOLOR_SIZES})
  list(APPEND ZELQA_ICON_OUTPUTS ${ZELQA_ICON_DIR}/hicolor/${size}x${size}/apps/ai.zelqa.app.png)
endforeach()
add_custom_command(OUTPUT ${ZELQA_ICON_OUTPUTS}
  COMMAND ${ZELQA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/render_icons.py ${ZELQA_ICON_SVG} ${ZELQA_ICON_DIR} ${ZELQA_HICOLOR_SIZES}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/render_icons.py ${ZELQA_ICON_SVG}
  COMMENT "Rendering icons")

add_executable(embed_assets tools/embed_assets.cpp)
target_link_libraries(embed_assets PRIVATE PkgConfig::BROTLI PkgConfig::GIO)

file(GLOB_RECURSE ZELQA_OFFLINE_PAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/offline-page/*)
set(ZELQA_FONT_FILES
  ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2
  ${CMAKE_SOURCE_DIR}/node_modules/@fontsource-variable/jetbrains-mono/files/jetbrains-mono-latin-wght-normal.woff2)
add_custom_command(OUTPUT ${ZELQA_GEN_DIR}/asset_data.cpp
  COMMAND ${ZELQA_PYTHON} ${CMAKE_SOURCE_DIR}/tools/stage_offline_page.py
          ${CMAKE_SOURCE_DIR}/web/offline-page ${CMAKE_SOURCE_DIR}/node_modules ${ZELQA_ICON_DIR}/web ${ZELQA_STAGE_DIR}
  COMMAND embed_assets store ${ZELQA_STAGE_DIR} ${ZELQA_GEN_DIR}/asset_data.cpp
  DEPENDS ${ZELQA_OFFLINE_PAGE_FILES} ${ZELQA_ICON_OUTPUTS} ${ZELQA_FONT_FILES} embed_assets
          ${CMAKE_SOURCE_DIR}/tools/stage_offline_page.py
  COMMENT "Staging and embedding the offline page")

add_custom_command(OUTPUT ${ZELQA_GEN_DIR}/icon_data.cpp
  COMMAND embed_assets blobs ${ZELQA_GEN_DIR}/icon_data.cpp
          WINDOW_ICONS=${ZELQA_ICON_DIR}/window-icons.rgba TRAY_ICON_PNG=${ZELQA_ICON_DIR}/tray-64.png
  DEPENDS ${ZELQA_ICON_OUTPUTS} embed_assets
  COMMENT "Embedding icons")

set(ZELQA_GENERATED_CONTEXT_SOURCES ${ZELQA_GEN_DIR}/asset_data.cpp ${ZELQA_GEN_DIR}/icon_data.cpp)
add_custom_target(zelqa_generated DEPENDS ${ZELQA_GENERATED_CONTEXT_SOURCES})
