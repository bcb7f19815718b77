# Builds the API reference afresh into WORK_DIR, from the docs target's own
# Doxyfile, and fails on every warning Doxygen gives.
#   cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<Doxyfile> -DWORK_DIR=<folder> -DSOURCE_DIR=<source tree>
#         -P CheckDocs.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var DOXYGEN DOXYFILE WORK_DIR SOURCE_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

# The lines of file, each with its ';', '[' and ']' as placeholders, which
# CMake's lists would take for their own.
function(read_lines file out)
  file(READ "${file}" text)
  string(REPLACE ";" "<kov-semicolon>" text "${text}")
  string(REPLACE "[" "<kov-open>" text "${text}")
  string(REPLACE "]" "<kov-close>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()
function(shown list out)
  list(JOIN list "\n  " text)
  string(REPLACE "<kov-semicolon>" ";" text "${text}")
  string(REPLACE "<kov-open>" "[" text "${text}")
  string(REPLACE "<kov-close>" "]" text "${text}")
  set(${out} "  ${text}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
set(log "${WORK_DIR}/warnings.log")
file(WRITE "${WORK_DIR}/Doxyfile" "@INCLUDE = \"${DOXYFILE}\"
OUTPUT_DIRECTORY = \"${WORK_DIR}\"
WARN_LOGFILE = \"${log}\"
WARN_AS_ERROR = NO
QUIET = YES
")
execute_process(COMMAND "${DOXYGEN}" "${WORK_DIR}/Doxyfile" WORKING_DIRECTORY "${WORK_DIR}"
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${DOXYGEN} failed (${status}):\n${output}")
endif()
if(NOT EXISTS "${WORK_DIR}/html/index.html")
  message(FATAL_ERROR "${DOXYGEN} wrote no ${WORK_DIR}/html/index.html:\n${output}")
endif()

# Each warning as "<file in the tree>: <text>", its further lines joined to
# it; the same warning given for several classes counts once.
read_lines("${log}" lines)
set(warnings "")
set(current "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.*):[0-9]+: (warning|error): (.*)$")
    if(NOT current STREQUAL "")
      list(APPEND warnings "${current}")
    endif()
    file(RELATIVE_PATH file "${SOURCE_DIR}" "${CMAKE_MATCH_1}")
    set(current "${file}: ${CMAKE_MATCH_3}")
  elseif(NOT line STREQUAL "")
    string(STRIP "${line}" line)
    string(APPEND current " ${line}")
  endif()
endforeach()
if(NOT current STREQUAL "")
  list(APPEND warnings "${current}")
endif()
list(REMOVE_DUPLICATES warnings)

if(warnings)
  list(LENGTH warnings count)
  shown("${warnings}" text)
  message(FATAL_ERROR "${count} Doxygen warnings:\n${text}\n")
endif()
message(STATUS "The API reference: no Doxygen warning")
