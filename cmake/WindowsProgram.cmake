# What the Windows program carries inside itself, so that its one file is all it needs: the icon
# and version that Explorer shows, and Qt's Polish texts, which a Windows system does not have.
# The manifest: the Windows versions it was made for, Common Controls 6, per-monitor DPI
# awareness, long paths, and no elevation.
set(PIPECTRL_ICO ${PROJECT_SOURCE_DIR}/data/windows/pipe-control.ico)
set(PIPECTRL_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/pipe-control.manifest)
configure_file(${PROJECT_SOURCE_DIR}/data/windows/pipe-control.manifest ${PIPECTRL_MANIFEST} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/data/windows/pipe-control.rc.in pipe-control.rc @ONLY)
target_sources(pipe-control PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/pipe-control.rc)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/pipe-control.rc APPEND PROPERTY OBJECT_DEPENDS
             ${PIPECTRL_ICO} ${PIPECTRL_MANIFEST})

# The texts of the build machine's Qt, of the same version as the Qt built for Windows.
find_file(PIPECTRL_QTBASE_PL qtbase_pl.qm PATHS ${QT_HOST_PATH}/share/qt6/translations
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT PIPECTRL_QTBASE_PL)
  message(FATAL_ERROR "Qt's Polish translation (qtbase_pl.qm) is missing: install the Debian "
                      "package qt6-translations-l10n")
endif()
get_filename_component(translations ${PIPECTRL_QTBASE_PL} DIRECTORY)
qt_add_resources(pipectrl_app qt_translations PREFIX /translations BASE ${translations}
                 FILES ${PIPECTRL_QTBASE_PL})

# The released program without its symbol table, which only a debugger reads.
target_link_options(pipe-control PRIVATE $<$<CONFIG:Release>:-s>)
