# Runs lintian --pedantic over the Debian packages of the release build
# (BuildPackages.cmake), their -dbgsym packages included, and fails on any
# error, and on any warning or pedantic remark that is not one of those
# explained below. Prints what lintian said, its informational tags too.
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
file(GLOB debs "${PACKAGE_DIR}/*.deb" "${PACKAGE_DIR}/*.ddeb")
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
#       package with shared objects under /usr/lib; the two shared-object
#       packages also declare the ldconfig trigger that Debian asks for, so
#       the call only repeats what the trigger does.
set(explained initial-upload-closes-no-bugs maintscript-calls-ldconfig)

execute_process(COMMAND "${LINTIAN}" --pedantic --display-info --tag-display-limit 0 ${debs}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message(STATUS "lintian said:\n${output}")
string(REPLACE "\n" ";" lines "${output}")
set(problems "")
foreach(line IN LISTS lines)
  if(line MATCHES "^E: ")
    string(APPEND problems "an error: ${line}\n")
  elseif(line MATCHES "^[WP]: [^:]+: ([a-z0-9.+-]+)")
    if(NOT CMAKE_MATCH_1 IN_LIST explained)
      string(APPEND problems "a warning or pedantic remark not explained in Lintian.cmake: ${line}\n")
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
