# Makes the packages as a release does, in a folder of its own: configures
# the source tree with the package preset (a release build with Debian's
# flags, prefix /usr, the multiarch library folder), builds it and runs
# cpack, which leaves the packages in BINARY_DIR/packages. With COMPARE_TO
# (another such folder), then compares every package file of the two byte for
# byte: two builds of one commit must make the same packages. EPOCH is the
# moment the packages are dated by (SOURCE_DATE_EPOCH), the one the calling
# build was configured with, so that their names are the ones it expects.
#   cmake -DSOURCE_DIR=<tree> -DBINARY_DIR=<folder> -DCPACK=<cpack> -DEPOCH=<seconds> [-DJOBS=<n>]
#         [-DCOMPARE_TO=<folder>] -P BuildPackages.cmake

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
kov_require(SOURCE_DIR BINARY_DIR CPACK EPOCH)
set(ENV{SOURCE_DATE_EPOCH} "${EPOCH}")
if(NOT JOBS)
  set(JOBS 4)
endif()

file(REMOVE_RECURSE "${BINARY_DIR}")
step("configuring with the package preset" "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" --preset package)
step("building" "${CMAKE_COMMAND}" --build "${BINARY_DIR}" --parallel ${JOBS})
step("cpack" "${CPACK}" --config "${BINARY_DIR}/CPackConfig.cmake" -B "${BINARY_DIR}/packages")
file(GLOB made RELATIVE "${BINARY_DIR}/packages" "${BINARY_DIR}/packages/*.*deb" "${BINARY_DIR}/packages/*.tar.gz")
list(SORT made)
list(JOIN made "\n  " listing)
message(STATUS "The packages of ${BINARY_DIR}:\n  ${listing}")

if(NOT COMPARE_TO)
  return()
endif()
file(GLOB earlier RELATIVE "${COMPARE_TO}/packages" "${COMPARE_TO}/packages/*.*deb" "${COMPARE_TO}/packages/*.tar.gz")
list(SORT earlier)
if(NOT made STREQUAL earlier OR NOT made)
  message(FATAL_ERROR "The two builds made different packages:\n  ${made}\nand\n  ${earlier}")
endif()
set(differ "")
foreach(name IN LISTS made)
  file(SHA256 "${BINARY_DIR}/packages/${name}" one)
  file(SHA256 "${COMPARE_TO}/packages/${name}" other)
  if(NOT one STREQUAL other)
    list(APPEND differ "${name}")
  endif()
endforeach()
if(differ)
  list(JOIN differ "\n  " differ)
  message(FATAL_ERROR "Two builds of one commit made packages that differ (diffoscope shows how):\n  ${differ}")
endif()
message(STATUS "Both builds made the same packages, byte for byte")
