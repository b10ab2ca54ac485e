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
# The documents Debian asks of every package: the copyright file, written
# from the lockfile so that it lists what the page bundles now; the
# changelog and the manual page, compressed as the policy asks (gzip -9n).
set(PACKAGE_DOC_DIR ${CMAKE_BINARY_DIR}/packaging)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${PACKAGE_DOC_DIR}/copyright
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_DOC_DIR}
  COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/scripts/copyright.mjs ${PACKAGE_DOC_DIR}/copyright
  DEPENDS ${CMAKE_SOURCE_DIR}/scripts/copyright.mjs ${CMAKE_SOURCE_DIR}/scripts/vendored.mjs
          ${CMAKE_SOURCE_DIR}/package-lock.json ${VENDOR_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  COMMENT "Writing the package's copyright file")
set(PACKAGE_DOCS ${PACKAGE_DOC_DIR}/copyright)
foreach(document IN ITEMS "changelog:changelog.gz" "quorvale.1:quorvale.1.gz")
  string(REPLACE ":" ";" parts "${document}")
  list(GET parts 0 source)
  list(GET parts 1 target)
  add_custom_command(
    OUTPUT ${PACKAGE_DOC_DIR}/${target}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PACKAGE_DOC_DIR}
    COMMAND ${GZIP} -9nc ${CMAKE_SOURCE_DIR}/packaging/${source} > ${PACKAGE_DOC_DIR}/${target}
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/${source})
  list(APPEND PACKAGE_DOCS ${PACKAGE_DOC_DIR}/${target})
endforeach()
add_custom_target(package_documents ALL DEPENDS ${PACKAGE_DOCS})
install(FILES ${PACKAGE_DOC_DIR}/copyright ${PACKAGE_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PACKAGE_DOC_DIR}/quorvale.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Quorvale shows Markdown and plain text files as typeset pages, one tab
each, in a calm window with reading themes. A file that another program
saves refreshes in place at the same reading position, and the changed
passages are marked for a moment.

Documents can also be read in small floating windows that stay above other
windows, kept at hand on a shelf, annotated, and exported to PDF or as
image cards of a passage. Formulas and diagrams are drawn in the page.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quorvale)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quorvale <support@quorvale.app>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
