# Builds and runs a project of its own against the package, as an
# application's developer does: a fresh copy of PROJECT_DIR in
# BINARY_DIR/source, the package brought in one way (ROUTE), built with this
# build's generator, compiler, build type and sanitizers, then the steps
# asked for, in the order below. Every step must pass; a step's output is
# printed.
#
# ROUTE, how the package comes in:
#   find_package      the installed tree PREFIX (CMAKE_PREFIX_PATH, no
#                     package registry); the project gets PREFIX as
#                     KOV_PACKAGE_PREFIX, to check where the package was found;
#   add_subdirectory  the source tree PROJECT_SOURCE, linked into the project
#                     as third_party/KOVPLMQELNavAppsCmn;
#   fetch_content     the source tree PROJECT_SOURCE, fetched by FetchContent
#                     (FETCHCONTENT_SOURCE_DIR_KOVPLMQELNAVAPPSCMN points it at
#                     the tree: nothing is downloaded);
#   pkg-config        no CMake: the project's source COMPILE compiled and
#                     linked with the compiler alone, from what PKG_CONFIG says
#                     of PREFIX (whose version must be VERSION), into the
#                     program COMPILE_OUTPUT in the project's folder;
#   shell             no CMake: the project's sh file SCRIPT sourced in the
#                     project's folder as a user runs it, with ~/kovnav the
#                     installed tree PREFIX, PKG_CONFIG_PATH unset, and c++
#                     (and CXX) this build's compiler with its sanitizers.
# The CMake routes configure with VERSION as KOV_EXPECTED_VERSION (the
# pkg-config route defines it as a macro) and with DEFINES, NAME=VALUE
# entries separated by '|'.
#
# Then, each when given:
#   RUN             programs separated by '|', relative to the build folder
#                   (the project's folder for pkg-config and shell), each run;
#   INSTALL_RUN     the project installed into PREFIX, and this program of
#                   PREFIX/bin run with LD_LIBRARY_PATH unset: it finds both
#                   libraries by its RUNPATH alone;
#   GTEST           a GoogleTest program of the build, run: it must pass at
#                   least one test;
#   GTEST_CATCHES   when SANITIZE has the address sanitizer: the GTEST
#                   program's (disabled) test of that name must be stopped by
#                   the sanitizer with a heap-use-after-free, so that the
#                   sanitizer is really in the application's tests;
#   CTEST           ctest over the build: at least one test, all passing;
#   SCRIPT_MATCHES  a regular expression that SCRIPT's output must match;
#   SANITIZED       a program, relative to the project's folder, that must
#                   carry the address sanitizer.
#
#   cmake -DROUTE=<route> -DPROJECT_DIR=<project> -DBINARY_DIR=<dir> -DGENERATOR=<generator>
#         [-DMAKE_PROGRAM=<tool>] -DCXX=<compiler> [-DBUILD_TYPE=<config>] [-DSANITIZE=<list>]
#         [-DPREFIX=<installed tree>] [-DPROJECT_SOURCE=<tree>] [-DVERSION=<x.y.z>] [-DDEFINES=<a=1|b=2>]
#         [-DCOMPILE=<source> -DCOMPILE_OUTPUT=<program> -DPKG_CONFIG=<pkg-config>] [-DSCRIPT=<file.sh>]
#         [-DRUN=<a|b>] [-DINSTALL_RUN=<program>] [-DGTEST=<program>] [-DGTEST_CATCHES=<test>]
#         [-DCTEST=<ctest>] [-DSCRIPT_MATCHES=<regex>] [-DSANITIZED=<program>] [-DJOBS=<n>]
#         -P RunOutsideProject.cmake

include(${CMAKE_CURRENT_LIST_DIR}/ScriptSteps.cmake)
set(STEP_ECHO ON)
kov_require(ROUTE PROJECT_DIR BINARY_DIR GENERATOR CXX)
if(NOT JOBS)
  set(JOBS 4)
endif()

# A program that links our sanitized libraries is sanitized too.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()

# The project's folder, made afresh: what the user has.
set(source "${BINARY_DIR}/source")
set(build "${BINARY_DIR}/build")
file(REMOVE_RECURSE "${BINARY_DIR}")
file(MAKE_DIRECTORY "${BINARY_DIR}")
file(COPY "${PROJECT_DIR}/" DESTINATION "${source}")

if(ROUTE STREQUAL "pkg-config")
  kov_require(PREFIX VERSION COMPILE COMPILE_OUTPUT PKG_CONFIG)
  file(GLOB pc_dirs LIST_DIRECTORIES true "${PREFIX}/lib*/pkgconfig" "${PREFIX}/lib/*/pkgconfig")
  list(JOIN pc_dirs ":" pc_path)
  set(ENV{PKG_CONFIG_PATH} "${pc_path}")
  step("pkg-config" "${PKG_CONFIG}" --exists --print-errors "KOVPLMQELNavAppsCmn = ${VERSION}")
  step("pkg-config" "${PKG_CONFIG}" --cflags KOVPLMQELNavAppsCmn)
  separate_arguments(cflags UNIX_COMMAND "${step_output}")
  step("pkg-config" "${PKG_CONFIG}" --variable=testkitincludedir KOVPLMQELNavAppsCmn)
  string(STRIP "${step_output}" testkit)
  # The test kit's own file: its headers and static library, over the library's.
  step("pkg-config" "${PKG_CONFIG}" --cflags --libs "KOVPLMQELNavAppsCmnTestKit = ${VERSION}")
  separate_arguments(testkit_flags UNIX_COMMAND "${step_output}")
  step("pkg-config" "${PKG_CONFIG}" --variable=libdir KOVPLMQELNavAppsCmn)
  string(STRIP "${step_output}" libdir)
  step("pkg-config" "${PKG_CONFIG}" --libs KOVPLMQELNavAppsCmn)
  separate_arguments(libs UNIX_COMMAND "${step_output}")
  separate_arguments(sanitize UNIX_COMMAND "${flags}")
  step("compiling with the pkg-config flags" "${CXX}" -std=c++17 ${sanitize} ${cflags} -I${testkit}
    "-DKOV_EXPECTED_VERSION=\"${VERSION}\"" "${source}/${COMPILE}" -o "${source}/${COMPILE_OUTPUT}"
    ${testkit_flags} ${libs} "-Wl,-rpath,${libdir}")
  set(programs_dir "${source}")
elseif(ROUTE STREQUAL "shell")
  kov_require(PREFIX SCRIPT)
  # The user's home, where the package was installed, and the user's
  # compiler: this build's, sanitized like the libraries it links.
  file(MAKE_DIRECTORY "${BINARY_DIR}/home" "${BINARY_DIR}/bin")
  file(CREATE_LINK "${PREFIX}" "${BINARY_DIR}/home/kovnav" SYMBOLIC)
  file(WRITE "${BINARY_DIR}/bin/c++" "#!/bin/sh\nexec \"${CXX}\" ${flags} \"$@\"\n")
  file(CHMOD "${BINARY_DIR}/bin/c++" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  step("the block ${SCRIPT}" "${CMAKE_COMMAND}" -E env "HOME=${BINARY_DIR}/home" "PATH=${BINARY_DIR}/bin:$ENV{PATH}"
    --unset=PKG_CONFIG_PATH "CXX=${BINARY_DIR}/bin/c++" sh -e -c "cd '${source}' && . './${SCRIPT}'")
  set(script_output "${step_output}")
  set(programs_dir "${source}")
else()
  set(configure "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
    "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}" "-DCMAKE_SHARED_LINKER_FLAGS=${flags}")
  if(MAKE_PROGRAM)
    list(APPEND configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
  endif()
  if(BUILD_TYPE)
    list(APPEND configure "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
  endif()
  if(VERSION)
    list(APPEND configure "-DKOV_EXPECTED_VERSION=${VERSION}")
  endif()
  if(DEFINES)
    string(REPLACE "|" ";" defines "${DEFINES}")
    foreach(define IN LISTS defines)
      list(APPEND configure "-D${define}")
    endforeach()
  endif()
  if(ROUTE STREQUAL "find_package")
    kov_require(PREFIX)
    list(APPEND configure "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DKOV_PACKAGE_PREFIX=${PREFIX}"
      "-DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON")
  elseif(ROUTE STREQUAL "add_subdirectory")
    kov_require(PROJECT_SOURCE)
    file(MAKE_DIRECTORY "${source}/third_party")
    file(CREATE_LINK "${PROJECT_SOURCE}" "${source}/third_party/KOVPLMQELNavAppsCmn" SYMBOLIC)
  elseif(ROUTE STREQUAL "fetch_content")
    kov_require(PROJECT_SOURCE)
    list(APPEND configure "-DFETCHCONTENT_SOURCE_DIR_KOVPLMQELNAVAPPSCMN=${PROJECT_SOURCE}"
      "-DFETCHCONTENT_FULLY_DISCONNECTED=ON")
  else()
    message(FATAL_ERROR "unknown ROUTE ${ROUTE}")
  endif()
  set(config "")
  if(BUILD_TYPE)
    set(config --config "${BUILD_TYPE}")
  endif()
  step("configuring the project" ${configure})
  step("building the project" "${CMAKE_COMMAND}" --build "${build}" ${config} --parallel ${JOBS})
  set(programs_dir "${build}")
endif()

if(RUN)
  string(REPLACE "|" ";" programs "${RUN}")
  foreach(program IN LISTS programs)
    step("running ${program}" "${programs_dir}/${program}")
  endforeach()
endif()

if(INSTALL_RUN)
  kov_require(PREFIX)
  # Installed next to the package, the program finds both libraries by its
  # relative RUNPATH and theirs alone.
  step("installing the project" "${CMAKE_COMMAND}" --install "${build}" --prefix "${PREFIX}" ${config})
  step("running ${PREFIX}/bin/${INSTALL_RUN}" "${CMAKE_COMMAND}" -E env --unset=LD_LIBRARY_PATH
    "${PREFIX}/bin/${INSTALL_RUN}")
endif()

if(GTEST)
  step("running the application's test" "${programs_dir}/${GTEST}")
  if(NOT step_output MATCHES "\\[  PASSED  \\] ([0-9]+) tests?" OR CMAKE_MATCH_1 EQUAL 0)
    message(FATAL_ERROR "the application's test ${GTEST} ran no test")
  endif()
  # Under the address sanitizer, the test that reads freed memory must be
  # caught: the sanitizer is really in the application's tests.
  if(GTEST_CATCHES AND SANITIZE MATCHES "address")
    execute_process(COMMAND "${programs_dir}/${GTEST}" --gtest_also_run_disabled_tests
      "--gtest_filter=${GTEST_CATCHES}" RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(status EQUAL 0 OR NOT output MATCHES "AddressSanitizer: heap-use-after-free")
      message(FATAL_ERROR "a read of freed memory in the application's test was not caught (${status}):\n${output}")
    endif()
    message(STATUS "a read of freed memory in the application's test is caught by the address sanitizer")
  endif()
endif()

if(CTEST)
  set(ctest_config "")
  if(BUILD_TYPE)
    set(ctest_config -C "${BUILD_TYPE}")
  endif()
  step("running the project's tests" "${CTEST}" --test-dir "${build}" ${ctest_config} --no-tests=error
    --output-on-failure)
endif()

if(SCRIPT_MATCHES AND NOT script_output MATCHES "${SCRIPT_MATCHES}")
  message(FATAL_ERROR "the block ${SCRIPT} did not print what it must (${SCRIPT_MATCHES}):\n${script_output}")
endif()

if(SANITIZED)
  step("the sanitizer in ${SANITIZED}" nm -C "${source}/${SANITIZED}")
  if(NOT step_output MATCHES "__asan_init")
    message(FATAL_ERROR "${SANITIZED} was built without the address sanitizer")
  endif()
endif()
