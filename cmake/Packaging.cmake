# Installation as a desktop application.
if(NOT TARGET pipe-control)
  return()
endif()
include(GNUInstallDirs)

# One id names the desktop entry, the icon and the metainfo; Wayland takes it as the app id.
set(PIPECTRL_APP_ID org.pipecontrol.PipeControl)
target_compile_definitions(pipe-control PRIVATE PIPECTRL_APP_ID="${PIPECTRL_APP_ID}")

set(data ${PROJECT_SOURCE_DIR}/data)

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

# Debian wants the man page compressed at the highest level, without the name and time stamp
# that would make every build differ.
add_custom_command(OUTPUT pipe-control.1.gz
                   COMMAND gzip -9nc ${data}/pipe-control.1 > pipe-control.1.gz
                   DEPENDS ${data}/pipe-control.1 VERBATIM)
add_custom_target(pipectrl_compressed_docs ALL DEPENDS pipe-control.1.gz)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pipe-control.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
