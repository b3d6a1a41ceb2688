# Installation as a desktop application, and the Debian package that CPack builds from it.
if(NOT TARGET pipe-control)
  return()
endif()
include(GNUInstallDirs)

# One id names the desktop entry, the icon and the metainfo; Wayland takes it as the app id.
set(PIPECTRL_APP_ID org.pipecontrol.PipeControl)
target_compile_definitions(pipe-control PRIVATE PIPECTRL_APP_ID="${PIPECTRL_APP_ID}")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackaging.cmake)
  return()
endif()
# The address is a stand-in until the project publishes one.
set(PIPECTRL_MAINTAINER "The Pipe Control developers <pipe-control@example.org>"
    CACHE STRING "The package's maintainer, as Debian writes it: Name <address>")

set(data ${PROJECT_SOURCE_DIR}/data)
set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/pipe-control)

# qt_standard_project_setup points the installed program at $ORIGIN for libraries installed
# beside it; there are none, and Debian allows no search path of a program's own.
set_target_properties(pipe-control PROPERTIES INSTALL_RPATH "")
install(TARGETS pipe-control RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${data}/${PIPECTRL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${data}/icons/${PIPECTRL_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps)
install(FILES ${data}/${PIPECTRL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
install(FILES ${data}/debian/copyright DESTINATION ${docdir})
# Only the package carries what lintian reads; cmake --install leaves it out.
install(FILES ${data}/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME pipe-control
        COMPONENT deb EXCLUDE_FROM_ALL)

# Debian wants the man page and the changelog compressed at the highest level, without the name
# and time stamp that would make every build differ.
configure_file(${data}/debian/changelog.in changelog @ONLY)
add_custom_command(OUTPUT pipe-control.1.gz
                   COMMAND gzip -9nc ${data}/pipe-control.1 > pipe-control.1.gz
                   DEPENDS ${data}/pipe-control.1 VERBATIM)
add_custom_command(OUTPUT changelog.gz COMMAND gzip -9nc changelog > changelog.gz
                   DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/changelog VERBATIM)
add_custom_target(pipectrl_compressed_docs ALL DEPENDS pipe-control.1.gz changelog.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pipe-control.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${docdir})

set(CPACK_GENERATOR DEB)
# One package of the program's files and the package-only ones.
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGE_NAME pipe-control)
set(CPACK_PACKAGE_VENDOR "The Pipe Control developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "window that drives a console program through pipes")
# Debian's lines stay under 80 columns, with the one-space indent that CPack adds.
set(CPACK_PACKAGE_DESCRIPTION "\
Pipe control starts a console program as a hidden child process. Its
standard input, and its standard output and error together, run through
two pipes. In one window, the user types lines for the program or sends
it a whole file, reads its output on request, and ends its input.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PIPECTRL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt finds its Wayland platform plugin at run time, so no library dependency can name it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
include(CPack)
