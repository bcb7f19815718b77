# The packages `cpack` makes of the install tree (the package preset,
# `cmake --workflow --preset package`, or `cpack -B <folder>` from a build
# directory):
#   libkovplmqelnavappscmn<soversion>  Debian runtime package, named after the
#                                      library's SONAME: the library's
#                                      versioned shared object and its SONAME
#                                      link, and nothing of the stand-in;
#   libkovplatform<soversion>          the stand-in platform's shared object,
#                                      a package of its own named after its
#                                      SONAME; it provides the virtual package
#                                      kovnav-platform-<soversion>;
#   libkovplmqelnavappscmn-dev         Debian development package: headers
#                                      (library, platform interface, test
#                                      kit), the unversioned links, the test
#                                      kit's static library, the CMake and
#                                      pkg-config packages; depends on the
#                                      two packages above, of its own version;
#   <runtime>-dbgsym, libkovplatform<soversion>-dbgsym
#                                      the debug information of each shared
#                                      object (.ddeb), from a build with -g;
#   KOVPLMQELNavAppsCmn-<version>-Linux.tar.gz
#                                      the whole install tree, as
#                                      `cmake --install` lays it.
#
# The runtime package does not pull the stand-in in: it depends on
# kovnav-platform-<soversion>, whatever provides the platform's shared object
# (the stand-in's package here, a real platform's package on a machine that
# has one), and the stand-in's shlibs names that virtual package as the
# alternative, so that dpkg-shlibdeps, which reads the dependencies on the C
# and C++ runtimes from the binaries, adds no hard dependency on the
# stand-in either. Both shared-object packages declare their shlibs and
# libc's ldconfig trigger, and are Multi-Arch: same, as the development
# package is (its files lie in the multiarch folder or are the same on every
# architecture). `lintian` over the packages is the test package_lintian
# (tests/checks/consumer); every warning it leaves is explained there.
#
# Each package's doc folder holds the copyright, the upstream change log
# (changelog.gz, CHANGELOG.md) and a Debian change log, dated by the release
# day at noon. The time stamps of every file in the packages come from one
# moment, so that two builds of one commit make the same packages byte for
# byte: SOURCE_DATE_EPOCH when it is set, else the last commit's time, else
# (a source tree outside git) the release day at noon or, for a version not
# released, CHANGELOG.md's time. A version not released is versioned and
# its Debian change log dated by that moment.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The ${PROJECT_NAME} developers")
# A made-up address until a maintainer sets theirs (RELEASING.md).
set(KOVPLMQELNavAppsCmn_PACKAGE_CONTACT "${PROJECT_NAME} developers <kovnav-dev@lists.kovnav.org>"
  CACHE STRING "The packages' maintainer, as Debian writes it: Name <address>")
set(CPACK_PACKAGE_CONTACT "${KOVPLMQELNavAppsCmn_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/KOVPLMQELNavAppsCmnCPackOptions.cmake)

# ---- The moment the packages are dated by --------------------------------------
set(KOV_RELEASED FALSE)
if(NOT KOVPLMQELNavAppsCmn_RELEASE_DATE STREQUAL "")
  if(NOT KOVPLMQELNavAppsCmn_RELEASE_DATE MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "KOVPLMQELNavAppsCmn_RELEASE_DATE is '${KOVPLMQELNavAppsCmn_RELEASE_DATE}', not YYYY-MM-DD")
  endif()
  set(KOV_RELEASED TRUE)
  # The release day at noon UTC, in seconds since 1970 (the days from the
  # civil date, Hinnant's rule; March starts the year).
  math(EXPR KOV_YEAR "${CMAKE_MATCH_1} + 0")
  math(EXPR KOV_MONTH "1${CMAKE_MATCH_2} - 100")
  math(EXPR KOV_DAY "1${CMAKE_MATCH_3} - 100")
  if(KOV_MONTH LESS_EQUAL 2)
    math(EXPR KOV_YEAR "${KOV_YEAR} - 1")
  endif()
  math(EXPR KOV_ERA "${KOV_YEAR} / 400")
  math(EXPR KOV_YOE "${KOV_YEAR} - ${KOV_ERA} * 400")
  math(EXPR KOV_DOY "(153 * ((${KOV_MONTH} + 9) % 12) + 2) / 5 + ${KOV_DAY} - 1")
  math(EXPR KOV_DOE "${KOV_YOE} * 365 + ${KOV_YOE} / 4 - ${KOV_YOE} / 100 + ${KOV_DOY}")
  math(EXPR KOV_RELEASE_EPOCH "(${KOV_ERA} * 146097 + ${KOV_DOE} - 719468) * 86400 + 43200")
endif()

set(KOV_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KOV_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  set(KOV_EPOCH_FROM "SOURCE_DATE_EPOCH")
else()
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} RESULT_VARIABLE status OUTPUT_VARIABLE commit_time
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --path-format=absolute --git-path logs/HEAD
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
      set(KOV_EPOCH ${commit_time})
      set(KOV_EPOCH_FROM "the last commit")
      # A new commit configures again, and dates the packages anew.
      if(EXISTS "${head_log}")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
      endif()
    endif()
  endif()
endif()
if(KOV_EPOCH STREQUAL "" AND KOV_RELEASED)
  set(KOV_EPOCH ${KOV_RELEASE_EPOCH})
  set(KOV_EPOCH_FROM "the release day")
elseif(KOV_EPOCH STREQUAL "")
  file(TIMESTAMP ${PROJECT_SOURCE_DIR}/CHANGELOG.md KOV_EPOCH "%s" UTC)
  set(KOV_EPOCH_FROM "CHANGELOG.md's time")
endif()
if(NOT KOV_EPOCH MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${KOV_EPOCH}', not a number of seconds")
endif()
# string(TIMESTAMP) writes the time of SOURCE_DATE_EPOCH when it is set.
function(kov_format_epoch epoch format out)
  set(had FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had TRUE)
  endif()
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP text "${format}" UTC)
  if(had)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ---- Debian --------------------------------------------------------------------
string(TOLOWER "lib${PROJECT_NAME}" KOV_DEB_BASE)
set(KOV_DEB_RUNTIME ${KOV_DEB_BASE}${KOVPLMQELNavAppsCmn_SOVERSION})
set(KOV_DEB_STANDIN libkovplatform${KOVPLMQELNavAppsCmn_SOVERSION})
set(KOV_DEB_DEV ${KOV_DEB_BASE}-dev)
set(KOV_DEB_PLATFORM kovnav-platform-${KOVPLMQELNavAppsCmn_SOVERSION})
set(KOV_DEB_REVISION 1)
# A version not released is a build of the sources of a moment, which sorts
# before the release and after the builds of earlier moments.
if(KOV_RELEASED)
  set(KOV_DEB_UPSTREAM ${PROJECT_VERSION})
  set(KOV_DEB_DISTRIBUTION unstable)
  set(KOV_DEB_DATE_EPOCH ${KOV_RELEASE_EPOCH})
else()
  kov_format_epoch(${KOV_EPOCH} "%Y%m%d.%H%M%S" stamp)
  set(KOV_DEB_UPSTREAM ${PROJECT_VERSION}~dev${stamp})
  set(KOV_DEB_DISTRIBUTION UNRELEASED)
  set(KOV_DEB_DATE_EPOCH ${KOV_EPOCH})
endif()
set(KOV_DEB_VERSION ${KOV_DEB_UPSTREAM}-${KOV_DEB_REVISION})
kov_format_epoch(${KOV_DEB_DATE_EPOCH} "%a, %d %b %Y %H:%M:%S +0000" KOV_DEB_DATE)
kov_format_epoch(${KOV_DEB_DATE_EPOCH} "%Y" KOV_DEB_YEAR)
message(STATUS "The packages: version ${KOV_DEB_VERSION}, dated by ${KOV_EPOCH_FROM} (${KOV_EPOCH})")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_VERSION ${KOV_DEB_UPSTREAM})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KOV_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
string(TOLOWER "${PROJECT_NAME}" CPACK_DEBIAN_PACKAGE_SOURCE)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps must find every shared object the binaries need: the
# library's platform lies in another package, so it is looked for in the
# build tree, where no package owns it and it adds no dependency. (On a
# machine where the stand-in's package is installed, dpkg-shlibdeps reads
# that package's shlibs instead: the stand-in or any platform, as below.)
get_target_property(KOV_PLATFORM_DIR KOVPLMQELNavAppsCmnPlatform BINARY_DIR)
get_target_property(KOV_PLATFORM_OUTPUT KOVPLMQELNavAppsCmnPlatform LIBRARY_OUTPUT_DIRECTORY)
if(KOV_PLATFORM_OUTPUT)
  set(KOV_PLATFORM_DIR ${KOV_PLATFORM_OUTPUT})
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${KOV_PLATFORM_DIR})
# cpack splits the debug information out of the shared objects it packs
# (stripping them), into a -dbgsym package each, which a script then puts
# right (KOVPLMQELNavAppsCmnDebugPackages.cmake).
set(CPACK_DEBIAN_RUNTIME_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_STANDIN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/KOVPLMQELNavAppsCmnDebugPackages.cmake)
# cpack writes no Multi-Arch field: it goes on a line of its own after the
# section's value.
set(KOV_DEB_MULTIARCH "\nMulti-Arch: same")

# Each package's description: its synopsis, then the long text (an empty
# line between paragraphs); cpack indents it as Debian wants.
set(KOV_DEB_ABOUT "One C++17 shared library that the interactive commands of a PLM navigator's
applications call to turn what the user picked into PLM components, learn
their types, read their attributes, find them again by PLM identity and see
who holds their locks.
")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KOV_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION "libs${KOV_DEB_MULTIARCH}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS ${KOV_DEB_PLATFORM})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "Common services for the applications of a PLM navigator (shared object)
${KOV_DEB_ABOUT}
This package holds the library. It runs on the platform that
${KOV_DEB_PLATFORM} provides: the stand-in ${KOV_DEB_STANDIN}, or the
real platform.")

set(CPACK_DEBIAN_STANDIN_PACKAGE_NAME ${KOV_DEB_STANDIN})
set(CPACK_DEBIAN_STANDIN_PACKAGE_SECTION "libs${KOV_DEB_MULTIARCH}")
set(CPACK_DEBIAN_STANDIN_PACKAGE_PROVIDES ${KOV_DEB_PLATFORM})
set(CPACK_DEBIAN_STANDIN_DESCRIPTION
  "In-memory stand-in of the PLM platform, for tests and development
${KOV_DEB_ABOUT}
This package holds the stand-in platform that the library runs on where the
real platform is missing: an in-memory implementation of the platform's
interface over an embedded PLM repository, with the seam, the journal and
the scripted answers that the development package's test kit drives. It is
meant for development and test machines; a machine with the real platform
does not need it.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KOV_DEB_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel${KOV_DEB_MULTIARCH}")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${KOV_DEB_RUNTIME} (= ${KOV_DEB_VERSION}), ${KOV_DEB_STANDIN} (= ${KOV_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Common services for the applications of a PLM navigator (development files)
${KOV_DEB_ABOUT}
This package holds the headers of the library, of the platform's interface
and of the test kit for applications' tests, the test kit's static library,
the CMake package (find_package) and the pkg-config files, over the stand-in
platform.")

# Only these make Debian packages; the documentation of the install tree
# goes to each package's own doc folder instead (below).
set(CPACK_COMPONENTS_ALL Runtime StandIn Development)

# The control files of the two shared-object packages: libc's ldconfig
# trigger, and the shlibs that dpkg-shlibdeps reads for a program linked with
# them. The stand-in's names the virtual package as the alternative, so that
# what links the platform's shared object runs on any platform.
set(KOV_DEB_CONTROL_DIR ${PROJECT_BINARY_DIR}/debian-control)
set(KOV_DEB_SHLIBS_RUNTIME
  "libKOVPLMQELNavAppsCmn ${KOVPLMQELNavAppsCmn_SOVERSION} ${KOV_DEB_RUNTIME} (>= ${KOV_DEB_UPSTREAM})")
set(KOV_DEB_SHLIBS_STANDIN
  "libKOVPlatform ${KOVPLMQELNavAppsCmn_SOVERSION} ${KOV_DEB_STANDIN} (>= ${KOV_DEB_UPSTREAM}) | ${KOV_DEB_PLATFORM}")
foreach(component RUNTIME STANDIN)
  set(folder ${KOV_DEB_CONTROL_DIR}/${component})
  file(WRITE ${folder}/shlibs "${KOV_DEB_SHLIBS_${component}}\n")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/triggers ${folder}/triggers COPYONLY)
  set(CPACK_DEBIAN_${component}_PACKAGE_CONTROL_EXTRA ${folder}/shlibs ${folder}/triggers)
endforeach()

# Each Debian package's doc folder: the copyright, the upstream change log
# and the Debian change log, each compressed without a name or time (gzip
# -n) so that it is the same every time. Installed only by component (cpack's
# Debian packages), never by a plain `cmake --install`, nor in the archive.
if(KOV_RELEASED)
  set(KOV_DEB_ENTRY "Release ${PROJECT_VERSION} of ${PROJECT_NAME}: what it holds is written down in
    changelog.gz (CHANGELOG.md of the source tree), section ${PROJECT_VERSION}.")
else()
  kov_format_epoch(${KOV_EPOCH} "%Y-%m-%d %H:%M:%S UTC" sources)
  set(KOV_DEB_ENTRY "A build of ${PROJECT_NAME} ${PROJECT_VERSION}, not released, from the
    sources of ${sources}: what it holds so far is written down in
    changelog.gz (CHANGELOG.md of the source tree), section ${PROJECT_VERSION}.")
endif()
find_program(KOVPLMQELNavAppsCmn_GZIP NAMES gzip)
if(NOT KOVPLMQELNavAppsCmn_GZIP)
  message(FATAL_ERROR "The packages' change logs need gzip (Debian: apt-get install gzip)")
endif()
set(KOV_DEB_DOC_DIR ${PROJECT_BINARY_DIR}/debian-doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${KOV_DEB_DOC_DIR}/copyright @ONLY)
execute_process(COMMAND ${KOVPLMQELNavAppsCmn_GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  OUTPUT_FILE ${KOV_DEB_DOC_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
foreach(component Runtime StandIn Development)
  string(TOUPPER ${component} upper)
  set(KOV_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(folder ${KOV_DEB_DOC_DIR}/${KOV_DEB_PACKAGE})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${folder}/changelog.Debian @ONLY)
  execute_process(COMMAND ${KOVPLMQELNavAppsCmn_GZIP} -9 -n -c ${folder}/changelog.Debian
    OUTPUT_FILE ${folder}/changelog.Debian.gz COMMAND_ERROR_IS_FATAL ANY)
  install(FILES ${KOV_DEB_DOC_DIR}/copyright ${KOV_DEB_DOC_DIR}/changelog.gz ${folder}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KOV_DEB_PACKAGE} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# ---- The archive ---------------------------------------------------------------
# One .tar.gz of the whole install tree, documentation included.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

# Read by cpack (KOVPLMQELNavAppsCmnCPackOptions.cmake): the moment every file
# of the packages is dated.
set(CPACK_KOV_SOURCE_DATE_EPOCH ${KOV_EPOCH})

# For the package tests (tests/checks/consumer).
set(KOVPLMQELNavAppsCmn_DEB_RUNTIME ${KOV_DEB_RUNTIME})
set(KOVPLMQELNavAppsCmn_DEB_STANDIN ${KOV_DEB_STANDIN})
set(KOVPLMQELNavAppsCmn_DEB_DEV ${KOV_DEB_DEV})
set(KOVPLMQELNavAppsCmn_DEB_PLATFORM ${KOV_DEB_PLATFORM})
set(KOVPLMQELNavAppsCmn_DEB_VERSION ${KOV_DEB_VERSION})
include(CPack)
