# The Debian package, made by CPack from the install rules (scripts/package.sh).
include(GNUInstallDirs)
set(DIALOGY_MAINTAINER "Dialogy maintainers <maintainers@dialogy.cz>" CACHE STRING
    "Maintainer named in the Debian package")

# Debian wants a changelog and a copyright file in every package's documentation folder.
set(DIALOGY_DEBIAN_DOC ${CMAKE_BINARY_DIR}/debian-doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${DIALOGY_DEBIAN_DOC}/changelog @ONLY)
add_custom_command(
    OUTPUT ${DIALOGY_DEBIAN_DOC}/changelog.gz
    COMMAND gzip -9nkf ${DIALOGY_DEBIAN_DOC}/changelog
    DEPENDS ${DIALOGY_DEBIAN_DOC}/changelog
    VERBATIM)
add_custom_target(dialogy_debian_doc ALL DEPENDS ${DIALOGY_DEBIAN_DOC}/changelog.gz)
install(FILES ${DIALOGY_DEBIAN_DOC}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dialogy)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dialogy)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Dialogy")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read and write text and picture files through the standard dialogs")
# CPack puts the summary above this as the synopsis line. Lintian wants the lines of
# the description within 80 characters (scripts/package.sh checks them).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Dialogy shows, by example, how a program reads and writes text files and
picture files through the standard file dialogs. Its interface is in Czech.
.
Texts are read by their preamble (UTF-8, UTF-16), else as UTF-8 or
windows-1250 by their bytes, and saved in the same encoding; pictures are
BMP bitmaps, icons, WMF and EMF metafiles and TIFF images. A side panel can
show the very code that did the work.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DIALOGY_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# libseccomp2, which the drawing helper links, is found here too.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Plugins and catalogues the program loads at run time, which no library link shows:
# TIFF through Qt's image plugins, the dialogs' Czech through Qt's translations.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-image-formats-plugins, qt6-translations-l10n")
# The window's font stands in for Tahoma: DejaVu Sans Condensed first, the others smaller.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-extra | fonts-liberation2 | fonts-dejavu-core")
# The desktop's own file chooser needs nothing named here, as with Debian's other Qt 6
# programs: libqt6gui6 (a dependency through the linked libraries) recommends
# qt6-gtk-platformtheme, which gives GTK's chooser under GNOME and the other GTK
# desktops; a sandbox brings the portal's theme in its runtime; elsewhere Qt's own
# dialog serves.
set(CPACK_STRIP_FILES ON)
include(CPack)
