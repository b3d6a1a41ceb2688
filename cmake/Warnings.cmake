# Every target of ours gets the same warnings. The presets make them errors through
# CMAKE_COMPILE_WARNING_AS_ERROR (cmake --compile-no-warning-as-error turns that off for a build).
add_library(pipectrl_warnings INTERFACE)
target_compile_options(pipectrl_warnings INTERFACE -Wall -Wextra -Wpedantic)
