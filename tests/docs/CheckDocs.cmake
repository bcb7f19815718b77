# Builds the API reference afresh into WORK_DIR, from the docs target's own
# Doxyfile, and fails on every warning Doxygen gives that pending_warnings.txt
# does not list, and on every line of that list that no longer comes up (the
# list only shrinks; once empty, every warning fails).
#   cmake -DDOXYGEN=<doxygen> -DDOXYFILE=<Doxyfile> -DWORK_DIR=<folder> -DSOURCE_DIR=<source tree>
#         -DPENDING=<pending_warnings.txt> -P CheckDocs.cmake
cmake_minimum_required(VERSION 3.25)
foreach(var DOXYGEN DOXYFILE WORK_DIR SOURCE_DIR PENDING)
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

read_lines("${PENDING}" lines)
set(pending "")
foreach(line IN LISTS lines)
  if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
    list(APPEND pending "${line}")
  endif()
endforeach()

set(new "${warnings}")
list(REMOVE_ITEM new ${pending})
set(gone "${pending}")
list(REMOVE_ITEM gone ${warnings})
set(problems "")
if(new)
  list(LENGTH new count)
  shown("${new}" text)
  string(APPEND problems "${count} Doxygen warnings:\n${text}\n")
endif()
if(gone)
  list(LENGTH gone count)
  shown("${gone}" text)
  string(APPEND problems "${count} lines of ${PENDING} no longer come up; remove them:\n${text}\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
list(LENGTH pending count)
message(STATUS "The API reference: no Doxygen warning beyond the ${count} still pending")
