# The Debian package, made by CPack from the install rules: `cpack -G DEB` in a build directory,
# or the `package` target. Included from Install.cmake.

# Debian revision of the package: the "-1" of 1.0.0-1.
set(PORUMIN_DEB_RELEASE 1)
set(PORUMIN_DEB_VERSION ${PROJECT_VERSION}-${PORUMIN_DEB_RELEASE})

# Documents Debian wants in /usr/share/doc/<package>: the copyright file, plain, and the
# changelog, compressed.
execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${PORUMIN_RELEASE_DATE} 00:00:00"
    OUTPUT_VARIABLE PORUMIN_RELEASE_DATE_RFC2822
    OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
configure_file(${porumin_desktop_source}/copyright.in ${porumin_desktop_binary}/copyright @ONLY)
configure_file(${porumin_desktop_source}/changelog.Debian.in
    ${porumin_desktop_binary}/changelog.Debian @ONLY)
porumin_gzip(changelog.Debian)
install(FILES ${porumin_desktop_binary}/copyright ${porumin_desktop_binary}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${PORUMIN_AUTHOR})
set(CPACK_PACKAGE_CONTACT "${PORUMIN_AUTHOR} <${PORUMIN_CONTACT}>")
set(CPACK_PACKAGE_HOMEPAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "touch-typing trainer with a Japanese user interface")
set(CPACK_PACKAGE_DESCRIPTION
    "Porumin shows one item at a time - a letter, a digit, an English word, a kana
word or a kanji word - and the user types it into the answer box before its
seconds run out. The score is the share of items typed right. The function
keys set the seconds per item, the items per run, the kind of items, a review
of the words missed and a cue sound.

Kana and kanji are typed through the desktop's input method, such as IBus or
Fcitx with Mozc.")
set(CPACK_STRIP_FILES ON)

# The package installs under /usr, CPack's default for DEB (CPACK_PACKAGING_INSTALL_PREFIX is left
# alone: set here it would move the source archive's files too).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${PORUMIN_DEB_RELEASE})
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The linked libraries (Qt, libpulse, libsndfile, the C++ runtime) come from dpkg-shlibdeps
# (package dpkg-dev, and `file`).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What dpkg-shlibdeps cannot see: Qt's X11 platform plugin, the fonts the pictures are drawn
# with (Pictures.cpp asks for IPAPGothic, then Noto Sans CJK JP) and the bell's sound theme. The
# sound module's libraries it finds in the module.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qt6-qpa-plugins, fonts-ipafont-gothic | fonts-noto-cjk"
    "sound-theme-freedesktop")
list(JOIN CPACK_DEBIAN_PACKAGE_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ibus-mozc | fcitx5-mozc")

# `package_source` archives the sources only, never a build tree or the repository's history.
set(CPACK_SOURCE_GENERATOR TXZ)
# (Regular expressions on absolute paths.)
set(CPACK_SOURCE_IGNORE_FILES "^${PROJECT_SOURCE_DIR}/(\\.git|build|out)/" "/__pycache__/")

include(CPack)
