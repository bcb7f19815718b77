# Runs lintian over the Debian packages that CheckPackages.cmake made, and
# fails on any error, and on any warning that is not one of those explained
# below. Prints what lintian said.
#   cmake -DLINTIAN=<lintian or empty> -DPACKAGE_DIR=<folder> -P Lintian.cmake
# Without lintian it says so with "SKIPPED:", which the test takes as skipped.

cmake_policy(VERSION 3.16)

if(NOT LINTIAN)
  message("SKIPPED: lintian is not installed (Debian: apt-get install lintian)")
  return()
endif()
if(NOT PACKAGE_DIR)
  message(FATAL_ERROR "PACKAGE_DIR is not set")
endif()
file(GLOB debs "${PACKAGE_DIR}/*.deb")
if(NOT debs)
  message(FATAL_ERROR "no Debian package in ${PACKAGE_DIR}")
endif()

# The warnings lintian leaves, each for a reason:
#   initial-upload-closes-no-bugs
#       the packages' first change log entry closes no Debian bug: they are
#       not uploaded to Debian's archive, so there is no request for packaging
#       to close;
#   maintscript-calls-ldconfig
#       cpack writes an ldconfig call into the postinst and postrm of every
#       package with shared objects in /usr/lib; the runtime package also
#       declares the ldconfig trigger that Debian asks for, so the call only
#       repeats what the trigger does;
#   pkg-config-unavailable-for-cross-compilation
#       the packages lay files out as `cmake --install` does, libraries and
#       the pkg-config file in lib/, not in Debian's multiarch folder; a
#       native build finds the file, a cross build through the multiarch
#       pkg-config wrapper does not.
set(explained initial-upload-closes-no-bugs maintscript-calls-ldconfig pkg-config-unavailable-for-cross-compilation)

execute_process(COMMAND "${LINTIAN}" --no-tag-display-limit ${debs}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "lintian said:\n${output}")
string(REPLACE "\n" ";" lines "${output}")
set(problems "")
foreach(line IN LISTS lines)
  if(line MATCHES "^E: ")
    string(APPEND problems "an error: ${line}\n")
  elseif(line MATCHES "^W: [^:]+: ([a-z0-9.+-]+)")
    if(NOT CMAKE_MATCH_1 IN_LIST explained)
      string(APPEND problems "a warning not explained in Lintian.cmake: ${line}\n")
    endif()
  endif()
endforeach()
# lintian ends with 2 when it could not check at all.
if(status GREATER 1 OR (status EQUAL 1 AND NOT output MATCHES "(^|\n)E: "))
  string(APPEND problems "lintian failed (${status}): ${errors}\n")
endif()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
