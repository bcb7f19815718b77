# The binary interface check and the constants check, tried on a table of
# small cases, so that neither can pass what it must fail: the probe library
# (probe/) built as a released version and as a later build, CheckAbi.cmake
# run over the two, and CheckConstants.cmake over pairs of constants lists.
# Each case states whether the check passes and what its message names.
#   cmake -DCXX=<g++ or clang++> -DCLASS_FLAGS=<full class descriptions flag> -DABIDW=<abidw> -DABIDIFF=<abidiff>
#         -DSTANDARD_SUPPRESSIONS=<abi/standard-library.suppr> -DWORK_DIR=<folder> -P AbiCases.cmake
# Without abidw or abidiff it says "SKIPPED:", which the test takes as skipped.

cmake_policy(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
kov_require(CXX CLASS_FLAGS STANDARD_SUPPRESSIONS WORK_DIR)
if(NOT ABIDW OR NOT ABIDIFF)
  message("SKIPPED: libabigail's abidw and abidiff are not installed (Debian: apt-get install abigail-tools)")
  return()
endif()
set(probe "${CMAKE_CURRENT_LIST_DIR}/probe")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

# The probe library of a variant (a list of -D definitions, "plain" for
# none) and a version, built as the abi tests' build is, or without the full
# class descriptions (flags "bare"); its path in out.
function(probe_library variant version flags out)
  string(REGEX MATCH "^[0-9]+\\.[0-9]+" series "${version}")
  string(MAKE_C_IDENTIFIER "${variant}-${version}-${flags}" key)
  set(library "${WORK_DIR}/${key}/libprobe.so")
  if(NOT EXISTS "${library}")
    file(MAKE_DIRECTORY "${WORK_DIR}/${key}")
    set(definitions "")
    if(NOT variant STREQUAL "plain")
      string(REPLACE "," ";" definitions "${variant}")
    endif()
    set(class_flags "${CLASS_FLAGS}")
    if(flags STREQUAL "bare")
      set(class_flags "")
    endif()
    step("building the probe ${key}" "${CXX}" -shared -fPIC -O2 -g ${class_flags} ${definitions} "-I${probe}"
      "${probe}/ProbeIdentity.cpp" "${probe}/ProbeOperations.cpp" "-Wl,-soname,libprobe.so.${series}" -o
      "${library}")
  endif()
  set(${out} "${library}" PARENT_SCOPE)
endfunction()

set(failures "")
set(common -DABIDW=${ABIDW} -DABIDIFF=${ABIDIFF} -DHEADERS=${probe} -DROOTS=${probe}
  -DSTANDARD_SUPPRESSIONS=${STANDARD_SUPPRESSIONS})

# One case of the interface check: the released variant and version, the
# build's, what abi/next.suppr declares (none: no file), the flags of the
# build (full or bare), whether the check must pass, and a regular
# expression its output must match.
function(abi_case name released released_version built built_version declared flags expect pattern)
  probe_library("${released}" "${released_version}" full baseline_library)
  probe_library("${built}" "${built_version}" ${flags} built_library)
  set(dir "${WORK_DIR}/case-${name}")
  file(MAKE_DIRECTORY "${dir}")
  set(next "${dir}/next.suppr")
  if(NOT declared STREQUAL "none")
    file(WRITE "${next}" "${declared}\n")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DMODE=write ${common} -DLIBRARY=${baseline_library}
    -DBASELINE=${dir}/released/libprobe.abi -P "${CMAKE_CURRENT_LIST_DIR}/CheckAbi.cmake"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    string(APPEND failures "${name}: writing the baseline failed:\n${output}\n")
    set(failures "${failures}" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DMODE=check ${common} -DLIBRARY=${built_library}
    -DBASELINE=${dir}/released/libprobe.abi -DACTUAL=${dir}/built/libprobe.abi -DVERSION=${built_version}
    -DBASELINE_VERSION=${released_version} -DNEXT_SUPPRESSIONS=${next} -DOWN_LIBRARIES=probe -DREQUIRE_TYPES=ON
    -P "${CMAKE_CURRENT_LIST_DIR}/CheckAbi.cmake"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  kov_judge("${name}" "${expect}" "${pattern}" "${status}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Whether a check that ended with status, and printed the caller's output, did
# as the case expects; appended to failures in the caller's scope otherwise.
function(kov_judge name expect pattern status)
  if(status EQUAL 0)
    set(outcome pass)
  else()
    set(outcome fail)
  endif()
  message(STATUS "case ${name}: ${outcome}")
  # CMake wraps a script's error message: the output is matched with its
  # spaces and line ends folded into one space each.
  string(REGEX REPLACE "[ \n]+" " " folded "${output}")
  if(NOT outcome STREQUAL "${expect}")
    string(APPEND failures "${name}: the check should ${expect} and did ${outcome}:\n${output}\n")
  elseif(NOT folded MATCHES "${pattern}")
    string(APPEND failures "${name}: the output does not match '${pattern}':\n${output}\n")
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(declare_free "[suppress_function]\n  name_regexp = ^probe_free::")
set(long "-DPROBE_ANSWER=long long")
set(loose "-DPROBE_LOOSE=long long")
#        name                    released  version  built                      version  declared         flags
#        expect  the output names
abi_case(unchanged               plain     0.1.0    plain                      0.1.1    none             full
         pass    "is that of the released 0.1.0")
abi_case(return_type_changed     plain     0.1.0    "${long}"                  0.1.1    none             full
         fail    "Probe::Answer\\(\\)")
abi_case(function_removed        plain     0.1.0    -DPROBE_WITHOUT_TWIN       0.1.1    none             full
         fail    "Probe::Twin\\(\\)")
abi_case(function_added          plain     0.1.0    -DPROBE_WITH_ADDITION      0.1.1    none             full
         pass    "1 addition.*Probe::Added\\(\\)")
abi_case(changed_beside_addition plain     0.1.0    "${long},-DPROBE_WITH_ADDITION" 0.1.1 none           full
         fail    "Probe::Answer\\(\\)")
abi_case(patch_declares_change   plain     0.1.0    plain                      0.1.1    "${declare_free}" full
         fail    "is a patch of the released 0.1.0")
abi_case(new_series_unchanged    plain     0.1.0    plain                      0.2.0    none             full
         pass    "is that of 0.1.0")
abi_case(new_series_undeclared   plain     0.1.0    "${loose}"                 0.2.0    none             full
         fail    "probe_free::Loose\\(\\)")
abi_case(new_series_declared     plain     0.1.0    "${loose}"                 0.2.0    "${declare_free}" full
         pass    "less the changes")
abi_case(new_series_beyond       plain     0.1.0    "${loose},${long}"         0.2.0    "${declare_free}" full
         fail    "Probe::Answer\\(\\)")
abi_case(without_class_types     plain     0.1.0    plain                      0.1.1    none             bare
         fail    "without their type.*_ZN5Probe6AnswerEv")

# One case of the constants check: the released list, the built one, the
# versions, what abi/next.suppr declares, and the expectation.
function(constants_case name released built released_version built_version declared expect pattern)
  set(dir "${WORK_DIR}/constants-${name}")
  file(MAKE_DIRECTORY "${dir}")
  string(REPLACE "," "\n" released "${released}")
  string(REPLACE "," "\n" built "${built}")
  file(WRITE "${dir}/released.txt" "${released}\n")
  file(WRITE "${dir}/built.txt" "${built}\n")
  set(next "${dir}/next.suppr")
  if(NOT declared STREQUAL "none")
    file(WRITE "${next}" "${declared}\n")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DACTUAL=${dir}/built.txt -DBASELINE=${dir}/released.txt
    -DVERSION=${built_version} -DBASELINE_VERSION=${released_version} -DNEXT_SUPPRESSIONS=${next}
    -P "${CMAKE_CURRENT_LIST_DIR}/CheckConstants.cmake"
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  kov_judge("constants ${name}" "${expect}" "${pattern}" "${status}")
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(released "Locks::Free = 0,Locks::Mine = 1,IID_Probe = {4B4F5601-0001}")
set(declare_locks "[suppress_variable]\n  name_regexp = ^Locks::")
#              name            released      built                                     versions       declared
#              expect  the output names
constants_case(kept            "${released}" "${released}"                             0.1.0 0.1.1    none
               pass    "the 3 constants of 0.1.0 kept")
constants_case(value_changed   "${released}" "Locks::Free = 0,Locks::Mine = 2,IID_Probe = {4B4F5601-0001}" 0.1.0 0.1.1
               none    fail    "Locks::Mine changed from 1 to 2")
constants_case(removed         "${released}" "Locks::Free = 0,IID_Probe = {4B4F5601-0001}" 0.1.0 0.1.1    none
               fail    "Locks::Mine = 1 is gone")
constants_case(added           "${released}" "${released},Locks::Theirs = 2"           0.1.0 0.1.1    none
               pass    "added.*Locks::Theirs = 2")
constants_case(series_declared "${released}" "Locks::Free = 5,Locks::Mine = 1,IID_Probe = {4B4F5601-0001}" 0.1.0 0.2.0
               "${declare_locks}" pass "Locks::Free changed from 0 to 5 \\(declared")
constants_case(series_beyond   "${released}" "Locks::Free = 0,Locks::Mine = 1,IID_Probe = {4B4F5601-0002}" 0.1.0 0.2.0
               "${declare_locks}" fail "IID_Probe changed")
constants_case(patch_ignores_declared "${released}" "Locks::Free = 5,Locks::Mine = 1,IID_Probe = {4B4F5601-0001}"
               0.1.0 0.1.1 "${declare_locks}" fail "Locks::Free changed from 0 to 5")

if(failures)
  message(FATAL_ERROR "The binary interface checks did not do what the cases expect:\n${failures}")
endif()
message(STATUS "Every case did as expected")
