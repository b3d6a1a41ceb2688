# The Windows packages: an installer made by NSIS (makensis runs on Linux too) and a portable
# .zip. Both hold the one program file; scripts/package-windows.sh builds them.
set(windows_data ${PROJECT_SOURCE_DIR}/data/windows)
set(version ${PROJECT_VERSION})

find_program(PIPECTRL_MAKENSIS makensis)
if(PIPECTRL_MAKENSIS)
  set(setup ${CMAKE_BINARY_DIR}/pipe-control-${version}-setup.exe)
  add_custom_command(
    OUTPUT ${setup}
    COMMAND ${PIPECTRL_MAKENSIS} -V2 -WX -DVERSION=${version} -DPROGRAM=$<TARGET_FILE:pipe-control>
            -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE -DREADME=${PROJECT_SOURCE_DIR}/README.md
            -DICON=${windows_data}/pipe-control.ico -DOUTFILE=${setup} ${windows_data}/pipe-control.nsi
    DEPENDS pipe-control ${windows_data}/pipe-control.nsi ${windows_data}/pipe-control.ico
            ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/README.md
    VERBATIM)
  add_custom_target(pipectrl_windows_installer ALL DEPENDS ${setup})
  set(PIPECTRL_WINDOWS_SETUP ${setup} CACHE INTERNAL "The installer")
else()
  message(STATUS "No makensis (Debian: nsis): the Windows installer is not built")
endif()

set(portable pipe-control-${version}-windows)
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/${portable}.zip
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${portable}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${portable}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:pipe-control> ${portable}/pipe-control.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${portable}/LICENSE.txt
  COMMAND ${CMAKE_COMMAND} -E tar cf ${portable}.zip --format=zip ${portable}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${portable}
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  DEPENDS pipe-control ${PROJECT_SOURCE_DIR}/LICENSE
  VERBATIM)
add_custom_target(pipectrl_windows_zip DEPENDS ${CMAKE_BINARY_DIR}/${portable}.zip)
