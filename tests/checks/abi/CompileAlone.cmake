# Compiles one header or one source file of the library on its own, with a
# given include path and nothing else, and fails when it does not compile or
# when it reaches a file under a forbidden folder (by a relative include, say).
#   cmake -DCXX=<compiler> -DFILE=<file> -DKIND=header|source
#         -DPUBLIC_INCLUDE=<dir> -DPLATFORM_INCLUDE=<dir> -DGENERATED_INCLUDE=<dir>
#         [-DSOURCE_INCLUDE=<dir>] [-DDEFINE=<macro>] -DFORBIDDEN=<dir>
#         [-DWORK_DIR=<dir>] -P CompileAlone.cmake
# A header is compiled through a file that includes it twice, which also
# checks its include guard.

foreach(var CXX FILE KIND PUBLIC_INCLUDE PLATFORM_INCLUDE GENERATED_INCLUDE FORBIDDEN)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

set(includes -I${PUBLIC_INCLUDE} -I${PLATFORM_INCLUDE} -I${GENERATED_INCLUDE})
if(DEFINED SOURCE_INCLUDE)
  list(APPEND includes -I${SOURCE_INCLUDE})
endif()
set(defines "")
if(DEFINED DEFINE)
  list(APPEND defines -D${DEFINE})
endif()

if(KIND STREQUAL "header")
  if(NOT DEFINED WORK_DIR)
    message(FATAL_ERROR "WORK_DIR is not set")
  endif()
  get_filename_component(name "${FILE}" NAME)
  set(unit "${WORK_DIR}/${name}.cpp")
  file(WRITE "${unit}" "#include \"${FILE}\"\n#include \"${FILE}\"\n")
else()
  set(unit "${FILE}")
endif()

# -H lists every header the compiler opens, one per line, after dots that
# give the depth of inclusion.
execute_process(
  COMMAND "${CXX}" -std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -H ${includes} ${defines} "${unit}"
  RESULT_VARIABLE status
  OUTPUT_VARIABLE output
  ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  # The diagnostics, without the listing of headers.
  string(REGEX REPLACE "(^|\n)\\.+ [^\n]*" "" diagnostics "${errors}")
  list(JOIN includes " " path)
  message(FATAL_ERROR "${FILE} does not compile alone with ${path}:\n${diagnostics}")
endif()

get_filename_component(forbidden "${FORBIDDEN}" REALPATH)
string(REPLACE "\n" ";" lines "${errors}")
set(reached "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^\\.+ (.+)$")
    continue()
  endif()
  get_filename_component(header "${CMAKE_MATCH_1}" REALPATH)
  string(FIND "${header}" "${forbidden}/" at)
  if(at EQUAL 0)
    list(APPEND reached "${header}")
  endif()
endforeach()
if(reached)
  list(REMOVE_DUPLICATES reached)
  list(JOIN reached "\n  " reached)
  message(FATAL_ERROR "${FILE} reaches headers it must not:\n  ${reached}")
endif()
message(STATUS "${FILE} compiles alone")
