# Read by cpack once per generator, after CPackConfig.cmake.
#
# A Debian package's synopsis is the first line of its own description
# (CPACK_DEBIAN_<COMPONENT>_DESCRIPTION); cpack would put the project's one
# summary in front of each, unless the summary is its default.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CPACK_DEFAULT_PACKAGE_DESCRIPTION_SUMMARY}")
endif()

# Every file of the packages, and the packages themselves, carry the moment
# the build is dated by (cmake/KOVPLMQELNavAppsCmnPackage.cmake), unless the
# caller set SOURCE_DATE_EPOCH: two runs give the same packages.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_KOV_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} "${CPACK_KOV_SOURCE_DATE_EPOCH}")
endif()
