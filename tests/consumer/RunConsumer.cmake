# Configures, builds and runs the consumer project (app/) one way:
#   MODE=package       find_package against the installed tree in PREFIX; the
#                      program is installed into PREFIX and run from there
#                      with LD_LIBRARY_PATH unset;
#   MODE=testkit       find_package, and the application's GoogleTest test
#                      over the installed TestKit, which must pass;
#   MODE=subdirectory  this source tree (PROJECT_SOURCE) as a subdirectory;
#   MODE=pkg-config    app/main.cpp compiled and linked with the compiler
#                      alone, from what PKG_CONFIG says of the installed tree.
#   cmake -DMODE=<mode> -DAPP_SOURCE_DIR=<app> -DBINARY_DIR=<dir> -DPREFIX=<installed tree>
#         -DGENERATOR=<generator> [-DMAKE_PROGRAM=<tool>] -DCXX=<compiler> [-DBUILD_TYPE=<config>]
#         [-DSANITIZE=<list>] -DEXPECTED_VERSION=<x.y.z> [-DJOBS=<n>] [-DPROJECT_SOURCE=<tree>]
#         [-DPKG_CONFIG=<pkg-config>] -P RunConsumer.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
kov_require(MODE APP_SOURCE_DIR BINARY_DIR PREFIX GENERATOR CXX EXPECTED_VERSION)
if(NOT JOBS)
  set(JOBS 4)
endif()

# A program that links our sanitized libraries is sanitized too.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()

if(MODE STREQUAL "pkg-config")
  foreach(var PKG_CONFIG)
    if(NOT ${var})
      message(FATAL_ERROR "${var} is not set")
    endif()
  endforeach()
  set(ENV{PKG_CONFIG_PATH} "")
  file(GLOB pc_dirs LIST_DIRECTORIES true "${PREFIX}/lib*/pkgconfig" "${PREFIX}/lib/*/pkgconfig")
  list(JOIN pc_dirs ":" pc_path)
  set(ENV{PKG_CONFIG_PATH} "${pc_path}")
  step("pkg-config" "${PKG_CONFIG}" --exists --print-errors "KOVPLMQELNavAppsCmn = ${EXPECTED_VERSION}")
  step("pkg-config" "${PKG_CONFIG}" --cflags KOVPLMQELNavAppsCmn)
  separate_arguments(cflags UNIX_COMMAND "${step_output}")
  step("pkg-config" "${PKG_CONFIG}" --variable=testkitincludedir KOVPLMQELNavAppsCmn)
  string(STRIP "${step_output}" testkit)
  # The test kit's own file: its headers and static library, over the library's.
  step("pkg-config" "${PKG_CONFIG}" --cflags --libs "KOVPLMQELNavAppsCmnTestKit = ${EXPECTED_VERSION}")
  separate_arguments(testkit_flags UNIX_COMMAND "${step_output}")
  step("pkg-config" "${PKG_CONFIG}" --variable=libdir KOVPLMQELNavAppsCmn)
  string(STRIP "${step_output}" libdir)
  step("pkg-config" "${PKG_CONFIG}" --libs KOVPLMQELNavAppsCmn)
  separate_arguments(libs UNIX_COMMAND "${step_output}")
  separate_arguments(sanitize UNIX_COMMAND "${flags}")
  file(MAKE_DIRECTORY "${BINARY_DIR}")
  set(program "${BINARY_DIR}/kovnav_consumer")
  step("compiling with the pkg-config flags" "${CXX}" -std=c++17 ${sanitize} ${cflags} -I${testkit}
    "-DKOV_EXPECTED_VERSION=\"${EXPECTED_VERSION}\"" "${APP_SOURCE_DIR}/main.cpp" -o "${program}"
    ${testkit_flags} ${libs} "-Wl,-rpath,${libdir}")
  step("running ${program}" "${program}")
  message(STATUS "${step_output}")
  return()
endif()

# Configured afresh every time: a cache left by an earlier run is removed.
file(REMOVE_RECURSE "${BINARY_DIR}/CMakeCache.txt" "${BINARY_DIR}/CMakeFiles")
set(configure "${CMAKE_COMMAND}" -S "${APP_SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX}" "-DKOV_CONSUMER_MODE=${MODE}" "-DKOV_EXPECTED_VERSION=${EXPECTED_VERSION}"
  "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}" "-DCMAKE_SHARED_LINKER_FLAGS=${flags}")
if(MAKE_PROGRAM)
  list(APPEND configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(BUILD_TYPE)
  list(APPEND configure "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
if(MODE STREQUAL "subdirectory")
  if(NOT PROJECT_SOURCE)
    message(FATAL_ERROR "PROJECT_SOURCE is not set")
  endif()
  list(APPEND configure "-DKOV_PROJECT_SOURCE_DIR=${PROJECT_SOURCE}")
else()
  list(APPEND configure "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DKOV_PACKAGE_PREFIX=${PREFIX}"
    "-DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON")
endif()
set(config "")
if(BUILD_TYPE)
  set(config --config "${BUILD_TYPE}")
endif()

step("configuring the consumer" ${configure})
step("building the consumer" "${CMAKE_COMMAND}" --build "${BINARY_DIR}" ${config} --parallel ${JOBS})

if(MODE STREQUAL "package")
  # Installed next to the package, the program finds both libraries by its
  # relative RUNPATH and theirs alone.
  step("installing the consumer" "${CMAKE_COMMAND}" --install "${BINARY_DIR}" --prefix "${PREFIX}" ${config})
  set(program "${PREFIX}/bin/kovnav_consumer")
  step("running ${program}" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH "${program}")
  message(STATUS "${step_output}")
elseif(MODE STREQUAL "subdirectory")
  step("running the consumer" "${BINARY_DIR}/kovnav_consumer")
  message(STATUS "${step_output}")
elseif(MODE STREQUAL "testkit")
  step("running the application's test" "${BINARY_DIR}/kovnav_consumer_test")
  message(STATUS "${step_output}")
  if(NOT step_output MATCHES "\\[  PASSED  \\] ([0-9]+) tests?" OR CMAKE_MATCH_1 EQUAL 0)
    message(FATAL_ERROR "the application's test ran no test")
  endif()
  # Under the address sanitizer, the test that reads freed memory must be
  # caught: the sanitizer is really in the application's tests.
  if(SANITIZE MATCHES "address")
    execute_process(COMMAND "${BINARY_DIR}/kovnav_consumer_test" --gtest_also_run_disabled_tests
      --gtest_filter=SanitizerCatches.DISABLED_AReadOfFreedMemory
      RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(status EQUAL 0 OR NOT output MATCHES "AddressSanitizer: heap-use-after-free")
      message(FATAL_ERROR "a read of freed memory in the application's test was not caught (${status}):\n${output}")
    endif()
    message(STATUS "a read of freed memory in the application's test is caught by the address sanitizer")
  endif()
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
