# Install rules: the program, its desktop entry and icons, the AppStream metadata and the manual
# page. Every destination is relative to the prefix, so CMAKE_INSTALL_PREFIX, `cmake --install
# --prefix` and DESTDIR all apply. Package.cmake, included at the end, adds the Debian package.
include(GNUInstallDirs)

set(PORUMIN_EXECUTABLE porumin)
# Qt's xcb plugin sets the window's WM_CLASS class to QCoreApplication::applicationName(), which
# main.cpp sets to "porumin"; the desktop entry's StartupWMClass must name the same.
set(PORUMIN_WM_CLASS porumin)
set(PORUMIN_LICENSE GPL-3.0-or-later)
# The screenshot lives in the repository's doc/ folder, served raw from its main branch.
string(REPLACE "https://github.com/" "https://raw.githubusercontent.com/" PORUMIN_SCREENSHOT_URL
    "${PROJECT_HOMEPAGE_URL}/main/doc/screenshot.png")

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(porumin_desktop_source ${PROJECT_SOURCE_DIR}/resources/desktop)
set(porumin_desktop_binary ${PROJECT_BINARY_DIR}/desktop)

# qt_standard_project_setup() gives the program an $ORIGIN-relative run path for a bundled Qt; the
# installed program uses the system's Qt, and Debian wants no run path at all.
set_target_properties(porumin sound_module PROPERTIES INSTALL_RPATH "")
install(TARGETS porumin RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A shared object, so not executable (Debian policy); PORUMIN_MODULE_DIR is where the program
# looks for it (src/windows).
install(TARGETS sound_module LIBRARY DESTINATION ${PORUMIN_MODULE_DIR}
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

configure_file(${porumin_desktop_source}/${PORUMIN_APP_ID}.desktop.in
    ${porumin_desktop_binary}/${PORUMIN_APP_ID}.desktop @ONLY)
install(FILES ${porumin_desktop_binary}/${PORUMIN_APP_ID}.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

foreach(size IN ITEMS 16x16 32x32 48x48 64x64 128x128 256x256)
    set(folder icons/hicolor/${size}/apps)
    install(FILES ${PROJECT_SOURCE_DIR}/resources/${folder}/${PORUMIN_APP_ID}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/${folder})
endforeach()

configure_file(${porumin_desktop_source}/${PORUMIN_APP_ID}.metainfo.xml.in
    ${porumin_desktop_binary}/${PORUMIN_APP_ID}.metainfo.xml @ONLY)
install(FILES ${porumin_desktop_binary}/${PORUMIN_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Compressed files are made at build time with gzip -9n (no name, no time stamp), as Debian wants
# manual pages and changelogs, so that the same sources give the same bytes.
find_program(PORUMIN_GZIP gzip REQUIRED)
function(porumin_gzip name)
    add_custom_command(OUTPUT ${porumin_desktop_binary}/${name}.gz
        COMMAND ${PORUMIN_GZIP} -9nkf ${name}
        DEPENDS ${porumin_desktop_binary}/${name}
        WORKING_DIRECTORY ${porumin_desktop_binary}
        VERBATIM)
endfunction()

configure_file(${porumin_desktop_source}/porumin.6.in ${porumin_desktop_binary}/porumin.6 @ONLY)
porumin_gzip(porumin.6)
install(FILES ${porumin_desktop_binary}/porumin.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)

add_custom_target(porumin_compressed ALL
    DEPENDS ${porumin_desktop_binary}/porumin.6.gz ${porumin_desktop_binary}/changelog.Debian.gz)
