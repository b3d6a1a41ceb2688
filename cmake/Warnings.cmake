# Every target of ours gets the same warnings; CI builds with them as errors.
add_library(pipectrl_warnings INTERFACE)
target_compile_options(pipectrl_warnings INTERFACE -Wall -Wextra -Wpedantic)
if(PIPECTRL_WERROR)
  target_compile_options(pipectrl_warnings INTERFACE -Werror)
endif()
