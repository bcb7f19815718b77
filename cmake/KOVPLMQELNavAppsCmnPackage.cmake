# The packages `cpack` makes of the install tree (from a build directory:
# `cpack -B <folder>`, or `cmake --workflow --preset package`):
#   libkovplmqelnavappscmn<soversion>  Debian runtime package, named after the
#                                      library's SONAME: the two versioned
#                                      shared objects and their SONAME links;
#   libkovplmqelnavappscmn-dev         Debian development package: headers
#                                      (library, platform interface, test
#                                      kit), the unversioned links, the CMake
#                                      and pkg-config packages; depends on the
#                                      runtime package of the same version;
#   KOVPLMQELNavAppsCmn-<version>-Linux.tar.gz
#                                      the whole install tree, as
#                                      `cmake --install` lays it.
# The runtime package's dependencies on the C++ and C runtimes are read from
# the binaries by dpkg-shlibdeps (dpkg-dev), and it declares its own shlibs
# and the ldconfig trigger. `lintian` over the two is the test package_lintian
# (tests/packages); every warning it leaves is explained there.

set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "The ${PROJECT_NAME} developers")
set(KOVPLMQELNavAppsCmn_PACKAGE_CONTACT "${PROJECT_NAME} developers <kovnav-dev@lists.kovnav.org>"
  CACHE STRING "The packages' maintainer, as Debian writes it: Name <address>")
set(CPACK_PACKAGE_CONTACT "${KOVPLMQELNavAppsCmn_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/KOVPLMQELNavAppsCmnCPackOptions.cmake)
# Debian wants shared objects without their symbol tables; the debug
# information stays in the build tree.
set(CPACK_STRIP_FILES ON)
# Compress with every core.
set(CPACK_THREADS 0)

# ---- Debian ------------------------------------------------------------------
string(TOLOWER "lib${PROJECT_NAME}" KOV_DEB_BASE)
set(KOV_DEB_RUNTIME ${KOV_DEB_BASE}${KOVPLMQELNavAppsCmn_SOVERSION})
set(KOV_DEB_DEV ${KOV_DEB_BASE}-dev)
set(KOV_DEB_REVISION 1)
set(KOV_DEB_VERSION ${PROJECT_VERSION}-${KOV_DEB_REVISION})

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KOV_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${KOV_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# The library finds the platform beside itself (RUNPATH $ORIGIN), which
# dpkg-shlibdeps follows inside the package: the platform, being in the
# package, adds no dependency.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# The ldconfig cache is updated by libc's trigger, as Debian asks.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
# Each package's description: its synopsis, then the long text (an empty
# line between paragraphs); cpack indents it as Debian wants.
set(KOV_DEB_ABOUT "One C++17 shared library that the interactive commands of a PLM navigator's
applications call to turn what the user picked into PLM components, learn
their types, read their attributes, find them again by PLM identity and see
who holds their locks, with the in-memory stand-in of the platform it runs
on here.
")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
  "Common services for the applications of a PLM navigator (shared objects)
${KOV_DEB_ABOUT}
This package holds the library and the stand-in platform, two shared objects.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${KOV_DEB_DEV})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${KOV_DEB_RUNTIME} (= ${KOV_DEB_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
  "Common services for the applications of a PLM navigator (development files)
${KOV_DEB_ABOUT}
This package holds the headers of the library, of the platform's interface
and of the test kit for applications' tests, the CMake package
(find_package) and the pkg-config file.")

# Only these two make Debian packages; the documentation of the install tree
# goes to each package's own doc folder instead (below).
set(CPACK_COMPONENTS_ALL Runtime Development)

# Each Debian package's doc folder: the copyright, and a Debian change log
# that points to the project's own. Installed only by component (cpack's
# Debian packages), never by a plain `cmake --install`, nor in the archive.
#
# The change log's date is the release date of the version in project().
string(REGEX MATCH "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$" KOV_DEB_DATE_MATCH
  "${KOVPLMQELNavAppsCmn_RELEASE_DATE}")
if(NOT KOV_DEB_DATE_MATCH)
  message(FATAL_ERROR "KOVPLMQELNavAppsCmn_RELEASE_DATE is '${KOVPLMQELNavAppsCmn_RELEASE_DATE}', not YYYY-MM-DD")
endif()
set(KOV_DEB_YEAR ${CMAKE_MATCH_1})
set(KOV_DEB_DAY_TEXT ${CMAKE_MATCH_3})
math(EXPR KOV_DEB_MONTH "${CMAKE_MATCH_2} + 0")
math(EXPR KOV_DEB_DAY "${CMAKE_MATCH_3} + 0")
# The weekday by Sakamoto's rule, 0 for Sunday.
set(KOV_DEB_MONTH_OFFSETS 0 3 2 5 0 3 5 1 4 6 2 4)
math(EXPR KOV_DEB_INDEX "${KOV_DEB_MONTH} - 1")
list(GET KOV_DEB_MONTH_OFFSETS ${KOV_DEB_INDEX} KOV_DEB_OFFSET)
set(KOV_DEB_Y ${KOV_DEB_YEAR})
if(KOV_DEB_MONTH LESS 3)
  math(EXPR KOV_DEB_Y "${KOV_DEB_Y} - 1")
endif()
math(EXPR KOV_DEB_WEEKDAY
  "(${KOV_DEB_Y} + ${KOV_DEB_Y} / 4 - ${KOV_DEB_Y} / 100 + ${KOV_DEB_Y} / 400 + ${KOV_DEB_OFFSET} + ${KOV_DEB_DAY}) % 7")
set(KOV_DEB_WEEKDAYS Sun Mon Tue Wed Thu Fri Sat)
set(KOV_DEB_MONTHS Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(GET KOV_DEB_WEEKDAYS ${KOV_DEB_WEEKDAY} KOV_DEB_WEEKDAY_NAME)
list(GET KOV_DEB_MONTHS ${KOV_DEB_INDEX} KOV_DEB_MONTH_NAME)
set(KOV_DEB_DATE "${KOV_DEB_WEEKDAY_NAME}, ${KOV_DEB_DAY_TEXT} ${KOV_DEB_MONTH_NAME} ${KOV_DEB_YEAR} 12:00:00 +0000")

find_program(KOVPLMQELNavAppsCmn_GZIP NAMES gzip)
set(KOV_DEB_DOC_DIR ${PROJECT_BINARY_DIR}/debian-doc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${KOV_DEB_DOC_DIR}/copyright @ONLY)
foreach(component Runtime Development)
  string(TOUPPER ${component} upper)
  set(KOV_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  set(folder ${KOV_DEB_DOC_DIR}/${KOV_DEB_PACKAGE})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${folder}/changelog.Debian @ONLY)
  set(files ${KOV_DEB_DOC_DIR}/copyright)
  if(KOVPLMQELNavAppsCmn_GZIP)
    # -n: no name nor time in the archive, so that a package is made the
    # same twice.
    execute_process(COMMAND ${KOVPLMQELNavAppsCmn_GZIP} -9 -n -c ${folder}/changelog.Debian
      OUTPUT_FILE ${folder}/changelog.Debian.gz RESULT_VARIABLE status)
    if(status EQUAL 0)
      list(APPEND files ${folder}/changelog.Debian.gz)
    endif()
  endif()
  install(FILES ${files} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${KOV_DEB_PACKAGE}
    COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# ---- The archive -----------------------------------------------------------------
# One .tar.gz of the whole install tree, documentation included.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

set(KOVPLMQELNavAppsCmn_DEB_RUNTIME ${KOV_DEB_RUNTIME})
set(KOVPLMQELNavAppsCmn_DEB_DEV ${KOV_DEB_DEV})
set(KOVPLMQELNavAppsCmn_DEB_VERSION ${KOV_DEB_VERSION})
include(CPack)
