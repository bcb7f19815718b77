# The binary interface of a shared object against the baseline of a released
# version (abi/<version>/, libabigail: abidw writes it, abidiff compares).
#   cmake -DMODE=write -DABIDW=<abidw> -DLIBRARY=<.so> -DBASELINE=<abi/x.y.z/libX.abi> -DHEADERS=<dir|dir...>
#         -DROOTS=<dir|dir...> -P CheckAbi.cmake
#   cmake -DMODE=check -DABIDW=<abidw> -DABIDIFF=<abidiff> -DLIBRARY=<.so> -DBASELINE=<abi/x.y.z/libX.abi>
#         -DACTUAL=<file to write> -DHEADERS=<dir|dir...> -DROOTS=<dir|dir...>
#         -DSTANDARD_SUPPRESSIONS=<abi/standard-library.suppr> -DVERSION=<the build's x.y.z>
#         -DBASELINE_VERSION=<the baseline's x.y.z> [-DNEXT_SUPPRESSIONS=<abi/next.suppr>]
#         [-DOWN_LIBRARIES=<name|name...>] [-DREQUIRE_TYPES=ON] -P CheckAbi.cmake
#
# The rule of check, by the series of the two versions (the SOVERSION:
# major.minor before 1.0, major after):
#   - the same series (a patch of the released version): strict. Any
#     function or variable removed or changed fails, naming it; additions pass
#     and are printed. A NEXT_SUPPRESSIONS file that exists is an error here:
#     a patch declares no change.
#   - a newer series (the next minor before 1.0): the SONAME and the names of
#     OWN_LIBRARIES that the object needs move with the series and are not
#     counted; every other change still fails unless NEXT_SUPPRESSIONS (a
#     libabigail suppression file) declares it.
# With REQUIRE_TYPES, every exported function (an alias of a described one
# aside) must have its type in the debug information: a build without full
# class descriptions would let a changed return type pass unseen.
# Without abidw or abidiff the check says "SKIPPED:", which the test takes as
# skipped.
#
# Only the types of the public headers (HEADERS) are described, and the
# sources' paths are written relative to the trees (ROOTS) that hold them: a
# commit's baseline is the same from any checkout. The standard library's
# template instances that an object emits are described but not compared
# (STANDARD_SUPPRESSIONS): which ones appear follows the compiler's inlining.

cmake_policy(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Series.cmake)
kov_require(MODE LIBRARY BASELINE HEADERS ROOTS)
string(REPLACE "|" ";" HEADERS "${HEADERS}")
string(REPLACE "|" ";" ROOTS "${ROOTS}")
string(REPLACE "|" ";" OWN_LIBRARIES "${OWN_LIBRARIES}")
if(NOT ABIDW OR (MODE STREQUAL "check" AND NOT ABIDIFF))
  if(MODE STREQUAL "write")
    message(FATAL_ERROR "cannot write ${BASELINE} without abidw (Debian: apt-get install abigail-tools)")
  endif()
  message("SKIPPED: libabigail's abidw and abidiff are not installed (Debian: apt-get install abigail-tools)")
  return()
endif()

# abidw LIBRARY into the file out.
function(describe out)
  set(headers "")
  foreach(dir IN LISTS HEADERS)
    list(APPEND headers --headers-dir "${dir}")
  endforeach()
  execute_process(COMMAND "${ABIDW}" --no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types
    ${headers} --out-file "${out}" "${LIBRARY}"
    RESULT_VARIABLE status ERROR_VARIABLE errors)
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


# The exported functions of a description that have no type: neither
# described themselves nor an alias of one that is (c++filt spells them out
# when it is there).
function(untyped_functions file out)
  file(READ "${file}" text)
  string(REGEX MATCH "<elf-function-symbols>.*</elf-function-symbols>" symbols "${text}")
  string(REGEX MATCHALL "elf-symbol-id='[^']*'" described "${text}")
  string(REGEX REPLACE "elf-symbol-id='([^']*)'" "\\1" described "${described}")
  string(REGEX MATCHALL "<elf-symbol name='[^']*'[^>]*>" entries "${symbols}")
  set(typed ${described})
  # A symbol described is typed, and so is every alias it lists.
  foreach(entry IN LISTS entries)
    if(entry MATCHES "name='([^']*)'.* alias='([^']*)'")
      set(name "${CMAKE_MATCH_1}")
      string(REPLACE "," ";" aliases "${CMAKE_MATCH_2}")
      if(name IN_LIST described)
        list(APPEND typed ${aliases})
      else()
        foreach(alias IN LISTS aliases)
          if(alias IN_LIST described)
            list(APPEND typed "${name}")
          endif()
        endforeach()
      endif()
    endif()
  endforeach()
  set(missing "")
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^<elf-symbol name='([^']*)'.*$" "\\1" name "${entry}")
    if(NOT name IN_LIST typed)
      list(APPEND missing "${name}")
    endif()
  endforeach()
  set(${out} "${missing}" PARENT_SCOPE)
endfunction()

get_filename_component(library_name "${LIBRARY}" NAME)
if(MODE STREQUAL "write")
  get_filename_component(baseline_dir "${BASELINE}" DIRECTORY)
  file(MAKE_DIRECTORY "${baseline_dir}")
  describe("${BASELINE}")
  soname_of("${BASELINE}" soname)
  message(STATUS "Wrote ${BASELINE}: the binary interface of ${library_name}, SONAME ${soname}")
  return()
elseif(NOT MODE STREQUAL "check")
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

kov_require(ACTUAL VERSION BASELINE_VERSION STANDARD_SUPPRESSIONS)
if(NOT EXISTS "${BASELINE}")
  message(FATAL_ERROR "There is no baseline ${BASELINE}: the release step writes it (tools/abi-baseline, RELEASING.md)")
endif()
series_of("${VERSION}" series)
series_of("${BASELINE_VERSION}" baseline_series)
set(declared FALSE)
if(NEXT_SUPPRESSIONS AND EXISTS "${NEXT_SUPPRESSIONS}")
  set(declared TRUE)
endif()
if(series STREQUAL baseline_series AND declared)
  message(FATAL_ERROR "${NEXT_SUPPRESSIONS} declares changes of the binary interface, but ${VERSION} is a patch of "
    "the released ${BASELINE_VERSION}, which may change nothing: raise the version to a new series "
    "(RELEASING.md) or remove the file.")
endif()

get_filename_component(actual_dir "${ACTUAL}" DIRECTORY)
file(MAKE_DIRECTORY "${actual_dir}")
describe("${ACTUAL}")
soname_of("${BASELINE}" baseline_soname)
soname_of("${ACTUAL}" actual_soname)

if(REQUIRE_TYPES)
  untyped_functions("${ACTUAL}" untyped)
  if(untyped)
    list(JOIN untyped "\n  " untyped)
    message(FATAL_ERROR "${library_name}: exported functions without their type in the debug information, whose "
      "changes abidiff cannot see (build every class with its full description: g++ -femit-class-debug-always, "
      "clang -fstandalone-debug):\n  ${untyped}")
  endif()
endif()

# The baseline compared: the released one as it is, or, for a newer series,
# with the SONAME and our own libraries' names that the series moves.
set(compared "${BASELINE}")
set(suppressions --suppressions "${STANDARD_SUPPRESSIONS}")
if(NOT series STREQUAL baseline_series)
  file(READ "${BASELINE}" description)
  string(REPLACE "soname='${baseline_soname}'" "soname='${actual_soname}'" description "${description}")
  foreach(own IN LISTS OWN_LIBRARIES)
    string(REPLACE "name='lib${own}.so.${baseline_series}'" "name='lib${own}.so.${series}'" description
      "${description}")
  endforeach()
  set(compared "${ACTUAL}.baseline")
  file(WRITE "${compared}" "${description}")
  if(declared)
    list(APPEND suppressions --suppressions "${NEXT_SUPPRESSIONS}")
  endif()
endif()

execute_process(COMMAND "${ABIDIFF}" ${suppressions} "${compared}" "${ACTUAL}"
  RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE errors)
# Of a function whose definition the debug information does not tie to its
# symbol, abidiff names the symbol alone, mangled: c++filt spells it out.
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
if(VERSION STREQUAL BASELINE_VERSION)
  set(against "the released ${BASELINE_VERSION}, this version")
elseif(series STREQUAL baseline_series)
  set(against "the released ${BASELINE_VERSION}, of which ${VERSION} is a patch")
elseif(declared)
  set(against "${BASELINE_VERSION}, less the changes ${NEXT_SUPPRESSIONS} declares for the series ${series}")
else()
  set(against "${BASELINE_VERSION}; the series ${series} declares no change (no ${NEXT_SUPPRESSIONS})")
endif()
if(NOT changed)
  message(STATUS "${library_name} ${VERSION}: the binary interface is that of ${against}")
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

if(incompatible OR other GREATER 0 OR added EQUAL 0)
  message(FATAL_ERROR "${library_name} ${VERSION}: the binary interface changed, and not only by additions, "
    "against ${against}. Keep the interface, or, for a new series, raise the version (project() of "
    "CMakeLists.txt) and declare the change in abi/next.suppr (RELEASING.md). abidiff ${compared} "
    "${ACTUAL}:\n${report}")
endif()
message(STATUS "${library_name} ${VERSION}: ${added} addition(s) to the binary interface of ${against}, no other "
  "change; they pass:\n${report}")
