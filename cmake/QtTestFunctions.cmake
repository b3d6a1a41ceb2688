# Run after a Qt Test program is built: asks it for its test functions (-functions) and writes
# their names, one a line, to OUTPUT, which the program's CTest file reads to add one test per
# function. Usage:
#   cmake -D "RUNNER=wine" -D PROGRAM=... -D OUTPUT=... -P QtTestFunctions.cmake
# RUNNER, which may be empty, starts the program (an emulator, a wrapper). The listing goes to a
# file, never a pipe: under Wine, Qt Test writes nothing to a pipe.
cmake_minimum_required(VERSION 3.25)

set(listing ${OUTPUT}.listing)
execute_process(COMMAND ${RUNNER} ${PROGRAM} -functions
                OUTPUT_FILE ${listing}
                ERROR_VARIABLE errors
                INPUT_FILE /dev/null
                RESULT_VARIABLE status
                TIMEOUT 120)
file(STRINGS ${listing} lines)
file(REMOVE ${listing})
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions ended with ${status}:\n${errors}")
endif()

set(functions)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_]*)\\(\\)$")
    list(APPEND functions ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} -functions named no test function:\n${errors}")
endif()
list(JOIN functions "\n" text)
file(WRITE ${OUTPUT} "${text}\n")
