# What `cmake --install` gives, in the GNU directories under the prefix:
#   lib/      libKOVPLMQELNavAppsCmn.so and libKOVPlatform.so, versioned,
#             the library with a RUNPATH of $ORIGIN to find the platform, and
#             the test kit's static library libKOVTestKit.a
#   include/KOVPLMQELNavAppsCmn/          the library's headers, generated ones included
#   include/KOVPLMQELNavAppsCmn/platform/ the platform's interface headers
#   include/KOVPLMQELNavAppsCmn/testkit/  the test kit's headers
#   lib/cmake/KOVPLMQELNavAppsCmn/        the CMake package
#   lib/pkgconfig/KOVPLMQELNavAppsCmn.pc  the pkg-config file, and
#   lib/pkgconfig/KOVPLMQELNavAppsCmnTestKit.pc  the test kit's
#   share/doc/KOVPLMQELNavAppsCmn/        licence, change log, README, RELEASING.md
#                                         and the documents of docs/ in docs/
# Each folder of headers is the include directory of its own target, so that
# a build against the real platform leaves platform/ and testkit/ out.
#
# Four install components, which the packages split along
# (cmake/KOVPLMQELNavAppsCmnPackage.cmake): Runtime (the library's versioned
# shared object and its SONAME link), StandIn (the same of the stand-in
# platform), Development (everything a build against the library reads:
# headers, the unversioned links, the CMake and pkg-config packages) and
# Documentation (the files of share/doc above).
include(CMakePackageConfigHelpers)

set(KOVPLMQELNavAppsCmn_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/KOVPLMQELNavAppsCmn)
set(KOVPLMQELNavAppsCmn_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KOVPLMQELNavAppsCmn)

install(TARGETS KOVPLMQELNavAppsCmn KOVPLMQELNavAppsCmnTestKit
  EXPORT KOVPLMQELNavAppsCmnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  INCLUDES DESTINATION ${KOVPLMQELNavAppsCmn_INSTALL_INCLUDEDIR})
install(TARGETS KOVPLMQELNavAppsCmnPlatform
  EXPORT KOVPLMQELNavAppsCmnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT StandIn NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT StandIn)
install(FILES ${KOVPLMQELNavAppsCmn_PUBLIC_HEADERS} DESTINATION ${KOVPLMQELNavAppsCmn_INSTALL_INCLUDEDIR}
  COMPONENT Development)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/include/
  DESTINATION ${KOVPLMQELNavAppsCmn_INSTALL_INCLUDEDIR}/platform COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/testkit/include/
  DESTINATION ${KOVPLMQELNavAppsCmn_INSTALL_INCLUDEDIR}/testkit COMPONENT Development FILES_MATCHING PATTERN "*.h"
  PATTERN "*.def")

install(EXPORT KOVPLMQELNavAppsCmnTargets
  NAMESPACE KOVPLMQELNavAppsCmn::
  DESTINATION ${KOVPLMQELNavAppsCmn_INSTALL_CMAKEDIR}
  COMPONENT Development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/KOVPLMQELNavAppsCmnConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/KOVPLMQELNavAppsCmnConfig.cmake
  INSTALL_DESTINATION ${KOVPLMQELNavAppsCmn_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/KOVPLMQELNavAppsCmnConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY ${KOVPLMQELNavAppsCmn_COMPATIBILITY})
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/KOVPLMQELNavAppsCmnConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/KOVPLMQELNavAppsCmnConfigVersion.cmake
  DESTINATION ${KOVPLMQELNavAppsCmn_INSTALL_CMAKEDIR}
  COMPONENT Development)

# The pkg-config file names its folders relative to where it lies, so that the
# installed tree can be moved, or installed with --prefix, and still be found.
file(RELATIVE_PATH KOVPLMQELNavAppsCmn_PC_PREFIX
  ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" KOVPLMQELNavAppsCmn_PC_PREFIX "${KOVPLMQELNavAppsCmn_PC_PREFIX}")
foreach(pc KOVPLMQELNavAppsCmn KOVPLMQELNavAppsCmnTestKit)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT Development)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/README.md
  ${PROJECT_SOURCE_DIR}/RELEASING.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Documentation)
# The documents the README leads to, beside it as in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT Documentation
  FILES_MATCHING PATTERN "*.md")
