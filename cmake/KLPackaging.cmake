# Installation (cmake --install build/default --prefix DIR) and the Debian package (scripts/package,
# cpack -G DEB): DIR/bin/klmobile, its resources in DIR/share/klmobile (found from the program's own
# folder), the desktop entry, the icon at the usual sizes and the AppStream metainfo.
include(GNUInstallDirs)

install(TARGETS klmobile RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${PROJECT_BINARY_DIR}/Resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/klmobile
  PATTERN .rendered EXCLUDE)
install(FILES apps/klmobile/klmobile.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/org.klmobile.klmobile.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon: the SVG as it is, and PNGs rendered from it at the sizes desktops look for.
set(KL_ICON_SVG ${PROJECT_SOURCE_DIR}/Resources/ui/images/AppIcon.svg)
set(KL_ICONS_OUT ${PROJECT_BINARY_DIR}/icons/hicolor)
set(KL_ICON_PNGS "")
foreach(size 16 22 24 32 48 64 128 256 512)
  set(png ${KL_ICONS_OUT}/${size}x${size}/apps/klmobile.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${KL_ICONS_OUT}/${size}x${size}/apps
    COMMAND ${RSVG_CONVERT} --format=png --width=${size} --height=${size} -o ${png} ${KL_ICON_SVG}
    DEPENDS ${KL_ICON_SVG}
    COMMENT "Rendering the ${size} x ${size} icon" VERBATIM)
  list(APPEND KL_ICON_PNGS ${png})
endforeach()
add_custom_target(klicons ALL DEPENDS ${KL_ICON_PNGS})
install(DIRECTORY ${KL_ICONS_OUT}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${KL_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME klmobile.svg)

# The Debian package. Library dependencies come from dpkg-shlibdeps; what the program loads at run
# time without linking it (Qt's QML modules, image and platform plugins) is listed here.
set(CPACK_PACKAGE_NAME klmobile)
set(CPACK_PACKAGE_VERSION ${KLMOBILE_APP_VERSION})
set(CPACK_PACKAGE_VENDOR "KLMobile")
set(CPACK_PACKAGE_CONTACT "KLMobile developers <klmobile@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "photo editor and uploader for online photo albums")
set(CPACK_PACKAGE_DESCRIPTION "KLMobile edits photos (crop, rotate, exposure, colour, looks and frames, with \
undo) and uploads them with a caption into albums of an online photo account through an upload queue \
that survives a quit. It browses the account's albums and shares albums and photos by e-mail, in a \
window or from the command line.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qml6-module-qtquick, qml6-module-qtquick-controls, \
qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, \
qml6-module-qtqml-workerscript, qt6-qpa-plugins, libqt6svg6, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager")
# cpack builds only what the package holds (scripts/package builds those), not every test.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
include(CPack)
