# Builds and runs the README's application project (project/) one way, from
# the blocks that ReadmeBlocks.cmake wrote into BLOCKS:
#   WAY=find_package      against the installed tree in PREFIX; runs
#                         my_command and, through ctest, the README's test
#                         program as my_command_test;
#   WAY=add_subdirectory  with the source tree (PROJECT_SOURCE) as
#                         third_party/KOVPLMQELNavAppsCmn; runs my_command;
#   WAY=fetch_content     with the source tree fetched by FetchContent; runs
#                         my_command;
#   WAY=pkg-config        runs the README's ```sh block (pkg-config.sh) in a
#                         folder that holds my_command.cpp, with ~/kovnav the
#                         installed tree and c++ the build's compiler; runs
#                         the my_command it built;
#   WAY=asan              runs the README's ```sh block asan.sh in the
#                         project's folder, with ~/kovnav the installed tree
#                         and the build's compiler as CMake's: it builds the
#                         project and runs its test under the sanitizers.
#   cmake -DWAY=<way> -DBLOCKS=<folder> -DTEST_PROGRAM=<name> -DAPP_SOURCE_DIR=<project/> -DBINARY_DIR=<dir>
#         -DGENERATOR=<generator> [-DMAKE_PROGRAM=<tool>] -DCXX=<compiler> -DCTEST=<ctest> [-DBUILD_TYPE=<config>]
#         [-DSANITIZE=<list>] [-DPREFIX=<installed tree>] [-DPROJECT_SOURCE=<tree>] [-DJOBS=<n>]
#         -P RunProject.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
set(STEP_ECHO ON)
kov_require(WAY BLOCKS TEST_PROGRAM APP_SOURCE_DIR BINARY_DIR GENERATOR CXX CTEST)
if(NOT JOBS)
  set(JOBS 4)
endif()

# A program that links our sanitized libraries is sanitized too.
set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()

# The project's folder, made afresh: what the README says a user has.
set(source "${BINARY_DIR}/source")
set(build "${BINARY_DIR}/build")
file(REMOVE_RECURSE "${BINARY_DIR}")
file(MAKE_DIRECTORY "${source}")
file(COPY "${APP_SOURCE_DIR}/CMakeLists.txt" "${APP_SOURCE_DIR}/my_command.cpp" DESTINATION "${source}")
file(GLOB snippets "${BLOCKS}/*.cmake" "${BLOCKS}/*.sh")
file(COPY ${snippets} DESTINATION "${source}")
file(COPY_FILE "${BLOCKS}/${TEST_PROGRAM}.cpp" "${source}/my_command_test.cpp")

if(WAY MATCHES "^(pkg-config|asan)$")
  if(NOT PREFIX)
    message(FATAL_ERROR "PREFIX is not set")
  endif()
  # The user's home, where the README installed the package, and the user's
  # compiler: this build's, sanitized like the libraries it links.
  file(MAKE_DIRECTORY "${BINARY_DIR}/home" "${BINARY_DIR}/bin")
  file(CREATE_LINK "${PREFIX}" "${BINARY_DIR}/home/kovnav" SYMBOLIC)
  file(WRITE "${BINARY_DIR}/bin/c++" "#!/bin/sh\nexec \"${CXX}\" ${flags} \"$@\"\n")
  file(CHMOD "${BINARY_DIR}/bin/c++" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(user_env "HOME=${BINARY_DIR}/home" "PATH=${BINARY_DIR}/bin:$ENV{PATH}" --unset=PKG_CONFIG_PATH)
endif()
if(WAY STREQUAL "pkg-config")
  step("the README's pkg-config block" "${CMAKE_COMMAND}" -E env ${user_env}
    sh -e -c "cd '${source}' && . ./pkg-config.sh")
  step("running my_command" "${source}/my_command")
  return()
elseif(WAY STREQUAL "asan")
  # The block names the sanitizers itself; CMake takes the user's c++.
  step("the README's sanitizer block" "${CMAKE_COMMAND}" -E env ${user_env} "CXX=${BINARY_DIR}/bin/c++"
    sh -e -c "cd '${source}' && . ./asan.sh")
  if(NOT step_output MATCHES "100% tests passed, 0 tests failed out of [1-9]")
    message(FATAL_ERROR "the README's sanitizer block ran no passing test:\n${step_output}")
  endif()
  step("the sanitizer in the test program" nm -C "${source}/build-asan/my_command_test")
  if(NOT step_output MATCHES "__asan_init")
    message(FATAL_ERROR "the README's sanitizer block built my_command_test without the address sanitizer")
  endif()
  return()
endif()

set(configure "${CMAKE_COMMAND}" -S "${source}" -B "${build}" -G "${GENERATOR}" "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DKOV_README_WAY=${WAY}" "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${flags}")
if(MAKE_PROGRAM)
  list(APPEND configure "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(BUILD_TYPE)
  list(APPEND configure "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}")
endif()
if(WAY STREQUAL "find_package")
  if(NOT PREFIX)
    message(FATAL_ERROR "PREFIX is not set")
  endif()
  list(APPEND configure "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON")
elseif(WAY MATCHES "^(add_subdirectory|fetch_content)$")
  if(NOT PROJECT_SOURCE)
    message(FATAL_ERROR "PROJECT_SOURCE is not set")
  endif()
  if(WAY STREQUAL "add_subdirectory")
    file(MAKE_DIRECTORY "${source}/third_party")
    file(CREATE_LINK "${PROJECT_SOURCE}" "${source}/third_party/KOVPLMQELNavAppsCmn" SYMBOLIC)
  else()
    # The README's placeholders name no repository: the fetch takes the tree
    # from here, and nothing is downloaded.
    list(APPEND configure "-DFETCHCONTENT_SOURCE_DIR_KOVPLMQELNAVAPPSCMN=${PROJECT_SOURCE}"
      "-DFETCHCONTENT_FULLY_DISCONNECTED=ON")
  endif()
else()
  message(FATAL_ERROR "unknown WAY ${WAY}")
endif()
set(config "")
if(BUILD_TYPE)
  set(config -C "${BUILD_TYPE}")
endif()

step("configuring the README's project" ${configure})
step("building the README's project" "${CMAKE_COMMAND}" --build "${build}" --parallel ${JOBS})
step("running my_command" "${build}/my_command")
if(WAY STREQUAL "find_package")
  step("running the README's test as my_command_test" "${CTEST}" --test-dir "${build}" ${config}
    --no-tests=error --output-on-failure)
endif()
