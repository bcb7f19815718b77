# The values the public headers state (the output of
# tests/checks/abi/constants.cpp, "name = value" a line) against those of a
# released version (abi/<version>/constants.txt). abidiff compares types, not values: a lock
# status or a mask kind that changes its number breaks every compiled caller
# and only this check sees it.
#   cmake -DPROGRAM=<the built constants program> | -DACTUAL=<its output, a file>
#         -DBASELINE=<abi/x.y.z/constants.txt> -DVERSION=<the build's x.y.z> -DBASELINE_VERSION=<x.y.z>
#         [-DNEXT_SUPPRESSIONS=<abi/next.suppr>] -P CheckConstants.cmake
# The rule is that of CheckAbi.cmake: within the released version's series
# a value removed or changed fails, naming it, and a new one passes and is
# printed; in a newer series a change still fails unless NEXT_SUPPRESSIONS
# declares it, by a [suppress_variable] section whose name_regexp matches the
# constant's name.

cmake_policy(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Series.cmake)
kov_require(BASELINE VERSION BASELINE_VERSION)

if(PROGRAM)
  step("running ${PROGRAM}" "${PROGRAM}")
  set(actual_text "${step_output}")
elseif(ACTUAL)
  file(READ "${ACTUAL}" actual_text)
else()
  message(FATAL_ERROR "neither PROGRAM nor ACTUAL is set")
endif()
if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "There is no baseline ${BASELINE}: the release step writes it (tools/abi-baseline, RELEASING.md)")
endif()
file(READ "${BASELINE}" baseline_text)

# The names of a list, in order, and each value as value_<prefix>_<index>.
function(read_constants text prefix)
  string(REPLACE ";" "<kov-semicolon>" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^ ]+) = (.+)$")
      message(FATAL_ERROR "not a constant, 'name = value': '${line}'")
    endif()
    list(APPEND names "${CMAKE_MATCH_1}")
    set(${prefix}_value_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}" PARENT_SCOPE)
  endforeach()
  set(${prefix}_names "${names}" PARENT_SCOPE)
endfunction()

read_constants("${baseline_text}" baseline)
read_constants("${actual_text}" actual)
if(NOT baseline_names)
  message(FATAL_ERROR "${BASELINE} names no constant")
endif()

series_of("${VERSION}" series)
series_of("${BASELINE_VERSION}" baseline_series)

# The patterns of the [suppress_variable] sections of the declared changes,
# for a newer series.
set(declared "")
if(NOT series STREQUAL baseline_series AND NEXT_SUPPRESSIONS AND EXISTS "${NEXT_SUPPRESSIONS}")
  file(STRINGS "${NEXT_SUPPRESSIONS}" lines)
  set(section "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*\\[([a-z_]+)\\]")
      set(section "${CMAKE_MATCH_1}")
    elseif(section STREQUAL "suppress_variable" AND line MATCHES "^[ \t]*name_regexp[ \t]*=[ \t]*(.*[^ \t])[ \t]*$")
      list(APPEND declared "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endif()
function(is_declared name out)
  set(found FALSE)
  foreach(pattern IN LISTS declared)
    if(name MATCHES "${pattern}")
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

set(problems "")
set(passed "")
foreach(name IN LISTS baseline_names)
  set(was "${baseline_value_${name}}")
  if(NOT name IN_LIST actual_names)
    set(change "${name} = ${was} is gone")
  elseif(NOT actual_value_${name} STREQUAL was)
    set(change "${name} changed from ${was} to ${actual_value_${name}}")
  else()
    continue()
  endif()
  is_declared("${name}" allowed)
  if(allowed)
    string(APPEND passed "  ${change} (declared in ${NEXT_SUPPRESSIONS})\n")
  else()
    string(APPEND problems "  ${change}\n")
  endif()
endforeach()
set(added "")
foreach(name IN LISTS actual_names)
  if(NOT name IN_LIST baseline_names)
    string(APPEND added "  ${name} = ${actual_value_${name}}\n")
  endif()
endforeach()

list(LENGTH baseline_names count)
if(problems)
  message(FATAL_ERROR "${VERSION}: constants of the public headers differ from those of the released "
    "${BASELINE_VERSION} (${BASELINE}); a compiled caller keeps the old values:\n${problems}"
    "Keep them, or, for a new series, declare the change in abi/next.suppr (RELEASING.md).")
endif()
message(STATUS "${VERSION}: the ${count} constants of ${BASELINE_VERSION} kept")
if(passed)
  message(STATUS "changed as declared:\n${passed}")
endif()
if(added)
  message(STATUS "added (they pass):\n${added}")
endif()
