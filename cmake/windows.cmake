# The whole program for 64-bit Windows: mingw-w64 as for the platform layer, and the Qt that
# scripts/qt-mingw.sh built for Windows, with the build machine's Qt tools (moc, rcc, uic).
# PIPECTRL_QT_WINDOWS names that Qt's folder; by default the script is asked for its cache.
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

if(NOT PIPECTRL_QT_WINDOWS AND DEFINED ENV{PIPECTRL_QT_WINDOWS})
  set(PIPECTRL_QT_WINDOWS $ENV{PIPECTRL_QT_WINDOWS})
endif()
if(NOT PIPECTRL_QT_WINDOWS)
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/qt-mingw.sh --prefix
                  OUTPUT_VARIABLE PIPECTRL_QT_WINDOWS ERROR_VARIABLE why
                  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${why}")
  endif()
  # Checks that the compiler works run this file again; the environment spares them the search.
  set(ENV{PIPECTRL_QT_WINDOWS} ${PIPECTRL_QT_WINDOWS})
endif()
set(PIPECTRL_QT_WINDOWS ${PIPECTRL_QT_WINDOWS} CACHE PATH "The Qt built for Windows")

list(APPEND CMAKE_FIND_ROOT_PATH ${PIPECTRL_QT_WINDOWS})
list(APPEND CMAKE_PREFIX_PATH ${PIPECTRL_QT_WINDOWS})
# The build machine's multiarch folder; the cross compiler in CC must not mislead the question.
execute_process(COMMAND env -u CC -u CXX dpkg-architecture -qDEB_HOST_MULTIARCH
                OUTPUT_VARIABLE host_multiarch
                OUTPUT_STRIP_TRAILING_WHITESPACE)
set(QT_HOST_PATH /usr CACHE PATH "Where the build machine's Qt tools are")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${host_multiarch}/cmake CACHE PATH
    "Where the build machine's Qt tools' CMake packages are")
