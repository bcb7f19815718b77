# The change log agrees with the version the build claims: the newest
# section of CHANGELOG.md is that version, dated with the release day of
# project() (KOVPLMQELNavAppsCmn_RELEASE_DATE), or "(unreleased)" while that
# day is not set; every section below it is an older version, dated. The
# packages ship the file as their changelog.gz.
#   cmake -DCHANGELOG=<CHANGELOG.md> -DVERSION=<x.y.z> -DRELEASE_DATE=<YYYY-MM-DD or empty> -P CheckChangelog.cmake

cmake_policy(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
kov_require(CHANGELOG VERSION)

file(STRINGS "${CHANGELOG}" sections REGEX "^## ")
if(NOT sections)
  message(FATAL_ERROR "${CHANGELOG} has no section (## <version> (<date>))")
endif()
list(GET sections 0 newest)
if(RELEASE_DATE STREQUAL "")
  set(wanted "## ${VERSION} (unreleased)")
else()
  set(wanted "## ${VERSION} (${RELEASE_DATE})")
endif()
if(NOT newest STREQUAL wanted)
  message(FATAL_ERROR "The newest section of ${CHANGELOG} is '${newest}', not '${wanted}': the version in "
    "project() of CMakeLists.txt and its release date (KOVPLMQELNavAppsCmn_RELEASE_DATE) must be the change "
    "log's (RELEASING.md)")
endif()
set(previous "${VERSION}")
list(REMOVE_AT sections 0)
foreach(section IN LISTS sections)
  if(NOT section MATCHES "^## ([0-9]+\\.[0-9]+\\.[0-9]+) \\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\)$")
    message(FATAL_ERROR "'${section}' of ${CHANGELOG} is not a released version: ## <x.y.z> (<YYYY-MM-DD>)")
  endif()
  if(NOT CMAKE_MATCH_1 VERSION_LESS previous)
    message(FATAL_ERROR "'${section}' of ${CHANGELOG} comes after ${previous}, which is not newer")
  endif()
  set(previous "${CMAKE_MATCH_1}")
endforeach()
message(STATUS "${CHANGELOG}: ${newest}")
