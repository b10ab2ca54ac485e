# The Debian package: `cmake --build build --target package` writes
# build/quorvale_<version>_<arch>.deb. The program in it carries the
# installer-kind marker "deb", so its update checks prefer the manifest's
# "linux-<arch>-deb" entry.
include(GNUInstallDirs)

if(NOT QUORVALE_INSTALLER_KIND STREQUAL "deb")
  message(STATUS "Debian package: the installer-kind marker is '${QUORVALE_INSTALLER_KIND}', not 'deb'")
endif()

install(TARGETS quorvale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/packaging/app.quorvale.reader.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(icon IN ITEMS "32x32.png:32x32" "128x128.png:128x128" "128x128@2x.png:256x256")
  string(REPLACE ":" ";" parts "${icon}")
  list(GET parts 0 source)
  list(GET parts 1 size)
  install(FILES ${CMAKE_SOURCE_DIR}/icons/${source}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}/apps RENAME app.quorvale.reader.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "Quorvale")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Quiet desktop Markdown reader")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvale)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvale <support@quorvale.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
