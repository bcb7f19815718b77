# The binary interface of a shared object against the baseline kept in abi/
# (libabigail: abidw writes it, abidiff compares).
#   cmake -DMODE=check -DABIDW=<abidw> -DABIDIFF=<abidiff> -DLIBRARY=<.so> -DBASELINE=<abi/x.abi>
#         -DACTUAL=<file to write> -DHEADERS=<dir|dir...> -DROOTS=<dir|dir...> -P check_abi.cmake
#   cmake -DMODE=write -DABIDW=<abidw> -DLIBRARY=<.so> -DBASELINE=<abi/x.abi> -DHEADERS=<dir|dir...>
#         -DROOTS=<dir|dir...> -P check_abi.cmake
# check fails on any change that is not an addition (a function or variable
# removed, or changed in its type, an incompatible change of any kind), unless
# the SONAME changed with it: then the library is a new binary interface and
# its baseline is regenerated (tools/abi-baseline). Additions are printed and
# pass. Without abidw or abidiff the check says "SKIPPED:", which the test
# takes as skipped.
#
# Only the types of the public headers (HEADERS) are described, and the
# sources' paths are written relative to the trees (ROOTS) that hold them: a
# baseline is the same from any checkout.

cmake_policy(VERSION 3.16)

foreach(var MODE LIBRARY BASELINE HEADERS ROOTS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" HEADERS "${HEADERS}")
string(REPLACE "|" ";" ROOTS "${ROOTS}")
if(NOT ABIDW OR (MODE STREQUAL "check" AND NOT ABIDIFF))
  message("SKIPPED: libabigail's abidw and abidiff are not installed (Debian: apt-get install abigail-tools)")
  if(MODE STREQUAL "write")
    message(FATAL_ERROR "cannot write ${BASELINE} without abidw")
  endif()
  return()
endif()

# abidw LIBRARY into the file out.
function(describe out)
  set(headers "")
  foreach(dir IN LISTS HEADERS)
    list(APPEND headers --headers-dir "${dir}")
  endforeach()
  execute_process(COMMAND "${ABIDW}" --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types
    ${headers} --out-file "${out}" "${LIBRARY}" RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "abidw failed on ${LIBRARY} (${status}):\n${errors}")
  endif()
  file(READ "${out}" description)
  foreach(root IN LISTS ROOTS)
    string(REPLACE "path='${root}/" "path='" description "${description}")
  endforeach()
  file(WRITE "${out}" "${description}")
endfunction()

# The SONAME an abidw description records.
function(soname_of file out)
  file(STRINGS "${file}" corpus REGEX "<abi-corpus " LIMIT_COUNT 1)
  set(name "")
  if(corpus MATCHES "soname='([^']*)'")
    set(name "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

get_filename_component(library_name "${LIBRARY}" NAME)
if(MODE STREQUAL "write")
  describe("${BASELINE}")
  soname_of("${BASELINE}" soname)
  message(STATUS "Wrote ${BASELINE}: the binary interface of ${library_name}, SONAME ${soname}")
  return()
elseif(NOT MODE STREQUAL "check")
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

if(NOT ACTUAL)
  message(FATAL_ERROR "ACTUAL is not set")
endif()
if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "There is no baseline ${BASELINE}: write it with tools/abi-baseline")
endif()
get_filename_component(actual_dir "${ACTUAL}" DIRECTORY)
file(MAKE_DIRECTORY "${actual_dir}")
describe("${ACTUAL}")
soname_of("${BASELINE}" baseline_soname)
soname_of("${ACTUAL}" actual_soname)

# The standard library's template instances are left out (abi/standard-library.suppr).
get_filename_component(baseline_dir "${BASELINE}" DIRECTORY)
execute_process(COMMAND "${ABIDIFF}" --suppressions "${baseline_dir}/standard-library.suppr" "${BASELINE}" "${ACTUAL}"
  RESULT_VARIABLE status OUTPUT_VARIABLE report
  ERROR_VARIABLE errors)
# Of a function whose definition the debug information does not tie to its
# symbol (those the library also calls itself bind to a local alias),
# abidiff names the symbol alone, mangled: c++filt spells it out.
find_program(CXXFILT NAMES c++filt)
if(CXXFILT AND report)
  file(WRITE "${ACTUAL}.report" "${report}")
  execute_process(COMMAND "${CXXFILT}" INPUT_FILE "${ACTUAL}.report" OUTPUT_VARIABLE demangled
    RESULT_VARIABLE filtered)
  if(filtered EQUAL 0)
    set(report "${demangled}")
  endif()
endif()
# abidiff's status is a set of bits: 1 an error, 2 a misuse, 4 a change of
# the interface, 8 a change known to be incompatible.
if(NOT status MATCHES "^[0-9]+$")
  message(FATAL_ERROR "abidiff did not run: ${status}\n${errors}")
endif()
math(EXPR failed "${status} & 3")
math(EXPR changed "${status} & 4")
math(EXPR incompatible "${status} & 8")
if(failed)
  message(FATAL_ERROR "abidiff failed (${status}):\n${errors}${report}")
endif()
if(NOT changed)
  message(STATUS "${library_name}: the binary interface is the baseline's (${BASELINE})")
  return()
endif()

# What changed, from abidiff's summaries ("Functions changes summary: 0
# Removed, 1 Changed, 2 Added functions", and the same for variables and for
# symbols without debug information): anything removed or changed is not an
# addition.
set(added 0)
set(other 0)
string(REGEX MATCHALL "[A-Za-z ]+changes summary: [^\n]*" summaries "${report}")
foreach(summary IN LISTS summaries)
  string(REGEX MATCHALL "[0-9]+ (Removed|Changed|Added)" counts "${summary}")
  foreach(count IN LISTS counts)
    string(REGEX MATCH "^[0-9]+" n "${count}")
    if(count MATCHES "Added")
      math(EXPR added "${added} + ${n}")
    else()
      math(EXPR other "${other} + ${n}")
    endif()
  endforeach()
endforeach()

if(NOT baseline_soname STREQUAL actual_soname)
  message(STATUS "${library_name}: the SONAME changed from ${baseline_soname} to ${actual_soname}, so the binary "
    "interface may change; regenerate the baseline with tools/abi-baseline. What changed:\n${report}")
  return()
endif()
if(incompatible OR other GREATER 0 OR added EQUAL 0)
  message(FATAL_ERROR "${library_name}: the binary interface changed, and not only by additions, while the SONAME "
    "stayed ${actual_soname}. Either keep the interface, or change the SONAME (the version in project() of "
    "CMakeLists.txt, RELEASING.md) and regenerate the baseline (tools/abi-baseline). abidiff ${BASELINE} "
    "${ACTUAL}:\n${report}")
endif()
message(STATUS "${library_name}: ${added} addition(s) to the binary interface, no other change; they pass. "
  "Regenerate the baseline (tools/abi-baseline) when they are meant:\n${report}")
