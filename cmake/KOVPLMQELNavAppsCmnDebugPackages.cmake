# Run by cpack after it made the packages (CPACK_POST_BUILD_SCRIPTS): puts
# right what cpack's -dbgsym packages (.ddeb) get wrong, as Debian's own
# debug packages are made:
#   - their md5sums name each file by the path cpack built it under, a
#     folder of the build tree, instead of its path in the package: the
#     list is written anew from the files;
#   - they have no doc folder: usr/share/doc/<package>-dbgsym becomes a link
#     to the doc folder of the package whose debug information they hold,
#     which they depend on, of the same version.
# Each is then built again with dpkg-deb, its files owned by root and dated
# by SOURCE_DATE_EPOCH (set by KOVPLMQELNavAppsCmnCPackOptions.cmake), so
# that it stays the same from one build to the next.

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.ddeb$")
    continue()
  endif()
  find_program(KOV_DPKG_DEB NAMES dpkg-deb REQUIRED)
  set(root "${package}.d")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND "${KOV_DPKG_DEB}" -R "${package}" "${root}" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND "${KOV_DPKG_DEB}" --field "${package}" Package Depends
    OUTPUT_VARIABLE fields COMMAND_ERROR_IS_FATAL ANY)
  set(of "")
  if(fields MATCHES "Package: ([^\n]+)-dbgsym\n")
    set(of "${CMAKE_MATCH_1}")
  endif()
  if(of STREQUAL "" OR NOT fields MATCHES "Depends: ${of} \\(= ")
    message(FATAL_ERROR "${package} is not the debug package of the package it depends on:\n${fields}")
  endif()

  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
  list(SORT files)
  set(sums "")
  foreach(file IN LISTS files)
    file(MD5 "${root}/${file}" sum)
    string(APPEND sums "${sum}  ${file}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${sums}")
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${of}" "${root}/usr/share/doc/${of}-dbgsym" SYMBOLIC)

  file(REMOVE "${package}")
  execute_process(COMMAND "${KOV_DPKG_DEB}" --root-owner-group -Zgzip -z9 -b "${root}" "${package}"
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${root}")
endforeach()
