# `cmake --install` lays the program out as a Linux desktop program (GNU directories, DESTDIR honoured):
# the executable, its launcher entry, the icons of the hicolor theme and the AppStream metadata.
include(GNUInstallDirs)

# The launcher runs the program by name, so a prefix chosen at install time (--prefix) needs no rewrite.
set(ZELQA_DESKTOP_ENTRY ${CMAKE_SOURCE_DIR}/data/ai.zelqa.app.desktop)
# Where docs/screenshot.png is published with each release; AppStream wants the screenshot as a web address.
set(ZELQA_SCREENSHOT_URL "https://zelqa.ai/releases/screenshot.png" CACHE STRING "Published address of docs/screenshot.png")
configure_file(${CMAKE_SOURCE_DIR}/data/ai.zelqa.app.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/data/ai.zelqa.app.metainfo.xml @ONLY)

install(TARGETS zelqa-ai RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${ZELQA_DESKTOP_ENTRY} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_BINARY_DIR}/data/ai.zelqa.app.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${ZELQA_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size ${ZELQA_HICOLOR_SIZES})
  install(FILES ${ZELQA_ICON_DIR}/hicolor/${size}x${size}/apps/ai.zelqa.app.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
