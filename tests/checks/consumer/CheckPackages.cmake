# Checks the packages of a release build (BuildPackages.cmake made them) as a
# packager and a user meet them: the Debian packages and their -dbgsym
# packages under their Debian names, the split of the files between them,
# the multiarch library folder, the control fields and dependencies each
# declares, what dpkg-shlibdeps makes of their shlibs for a program that
# links them, the hardening of the shared objects, and an archive that holds
# the install tree exactly. Then unpacks the three Debian packages into
# UNPACK_DIR/root (dpkg-deb -x), where the consumer tests build against them.
#   cmake -DRELEASE_DIR=<release build> -DUNPACK_DIR=<folder> -DDPKG_DEB=<dpkg-deb> -DRUNTIME=<package>
#         -DSTANDIN=<package> -DDEV=<package> -DPLATFORM=<virtual package> -DDEB_VERSION=<x.y.z[~...]-r>
#         -DVERSION=<x.y.z> -DSOVERSION=<so version> -DINCLUDEDIR=<include> -DREADELF=<readelf>
#         -P CheckPackages.cmake

cmake_policy(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
kov_require(RELEASE_DIR UNPACK_DIR DPKG_DEB RUNTIME STANDIN DEV PLATFORM DEB_VERSION VERSION SOVERSION INCLUDEDIR
  READELF)

file(REMOVE_RECURSE "${UNPACK_DIR}")
file(MAKE_DIRECTORY "${UNPACK_DIR}")
set(PACKAGE_DIR "${RELEASE_DIR}/packages")

step("the architecture" dpkg --print-architecture)
string(STRIP "${step_output}" arch)
step("the multiarch folder" dpkg-architecture -qDEB_HOST_MULTIARCH)
string(STRIP "${step_output}" multiarch)
set(problems "")
set(debs "")
foreach(package IN ITEMS ${RUNTIME} ${STANDIN} ${DEV})
  set(${package}_deb "${PACKAGE_DIR}/${package}_${DEB_VERSION}_${arch}.deb")
  list(APPEND debs "${${package}_deb}")
endforeach()
set(debug_debs "")
foreach(package IN ITEMS ${RUNTIME} ${STANDIN})
  set(${package}_ddeb "${PACKAGE_DIR}/${package}-dbgsym_${DEB_VERSION}_${arch}.ddeb")
  list(APPEND debug_debs "${${package}_ddeb}")
endforeach()
set(archive "${PACKAGE_DIR}/KOVPLMQELNavAppsCmn-${VERSION}-Linux.tar.gz")
foreach(file IN LISTS debs debug_debs archive)
  if(NOT EXISTS "${file}")
    file(GLOB made "${PACKAGE_DIR}/*.deb" "${PACKAGE_DIR}/*.ddeb" "${PACKAGE_DIR}/*.tar.gz")
    message(FATAL_ERROR "cpack made no ${file}; it made: ${made}")
  endif()
endforeach()

# The files of a package, each as "path" or "path -> target", sorted.
function(package_files deb out)
  step("listing ${deb}" "${DPKG_DEB}" --contents "${deb}")
  string(REPLACE "\n" ";" lines "${step_output}")
  set(files "")
  foreach(line IN LISTS lines)
    # -rw-r--r-- root/root 1234 2026-12-24 12:00 ./usr/lib/...
    if(line MATCHES "^[-l][^ ]+ +[^ ]+ +[0-9]+ +[^ ]+ +[^ ]+ +\\./(.*)$")
      list(APPEND files "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# A control field of a package.
function(package_field deb field out)
  step("reading ${field} of ${deb}" "${DPKG_DEB}" --field "${deb}" ${field})
  string(STRIP "${step_output}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# Appends to problems unless the package holds exactly the files wanted.
function(expect_files deb wanted)
  package_files("${deb}" files)
  list(SORT wanted)
  if(NOT files STREQUAL wanted)
    list(JOIN files "\n  " have)
    list(JOIN wanted "\n  " want)
    get_filename_component(name "${deb}" NAME)
    string(APPEND problems "${name} holds:\n  ${have}\nnot exactly:\n  ${want}\n")
    set(problems "${problems}" PARENT_SCOPE)
  endif()
endfunction()

# Each package unpacked on its own, to read its files.
file(MAKE_DIRECTORY "${UNPACK_DIR}/each")
foreach(deb IN LISTS debs debug_debs)
  get_filename_component(name "${deb}" NAME_WLE)
  step("unpacking ${deb}" "${DPKG_DEB}" -R "${deb}" "${UNPACK_DIR}/each/${name}")
  set(tree_${deb} "${UNPACK_DIR}/each/${name}")
endforeach()

# The split: each shared-object package holds its object, its SONAME link
# and its doc folder, in the multiarch folder; the development package holds
# everything a build reads; each debug package holds the debug information
# of its package's object, named by the object's build ID, and a link to
# that package's doc folder.
set(lib "usr/lib/${multiarch}")
set(headers "usr/${INCLUDEDIR}/KOVPLMQELNavAppsCmn")
set(library_of_${RUNTIME} KOVPLMQELNavAppsCmn)
set(library_of_${STANDIN} KOVPlatform)
foreach(package IN ITEMS ${RUNTIME} ${STANDIN} ${DEV})
  set(docs_${package} usr/share/doc/${package}/changelog.Debian.gz usr/share/doc/${package}/changelog.gz
    usr/share/doc/${package}/copyright)
endforeach()
foreach(package IN ITEMS ${RUNTIME} ${STANDIN})
  set(library lib${library_of_${package}})
  set(object "${tree_${${package}_deb}}/${lib}/${library}.so.${VERSION}")
  expect_files("${${package}_deb}"
    "${lib}/${library}.so.${VERSION};${lib}/${library}.so.${SOVERSION} -> ${library}.so.${VERSION};${docs_${package}}")
  if(NOT EXISTS "${object}")
    continue()
  endif()
  step("reading ${object}" "${READELF}" -n -d -l -W "${object}")
  set(elf "${step_output}")
  set(id "")
  if(elf MATCHES "Build ID: ([0-9a-f][0-9a-f])([0-9a-f]+)")
    set(id "${CMAKE_MATCH_1}/${CMAKE_MATCH_2}")
  endif()
  expect_files("${${package}_ddeb}"
    "usr/lib/debug/.build-id/${id}.debug;usr/share/doc/${package}-dbgsym -> ${package}")
  # The debug package's md5sums name its files as the package lays them.
  file(STRINGS "${tree_${${package}_ddeb}}/DEBIAN/md5sums" sums)
  if(NOT sums MATCHES "^[0-9a-f]+  usr/lib/debug/\\.build-id/${id}\\.debug$")
    string(APPEND problems "${package}-dbgsym's md5sums is '${sums}', not the one file at usr/lib/debug/.build-id/${id}.debug\n")
  endif()
  # Built with Debian's hardening: read-only relocations bound at load
  # time, the stack protector.
  if(NOT elf MATCHES "GNU_RELRO" OR NOT elf MATCHES "\\(FLAGS_1\\)[^\n]*NOW")
    string(APPEND problems "${library}.so.${VERSION} is not linked with -z relro -z now:\n${elf}\n")
  endif()
  step("the symbols ${library} needs" nm -D --undefined-only "${object}")
  if(NOT step_output MATCHES "__stack_chk_fail")
    string(APPEND problems "${library}.so.${VERSION} is not built with the stack protector\n")
  endif()
  # The library finds a platform beside itself, whichever package put it
  # there.
  if(package STREQUAL RUNTIME AND NOT elf MATCHES "\\(RUNPATH\\)[^\n]*\\[\\$ORIGIN\\]")
    string(APPEND problems "${library}.so.${VERSION} has no RUNPATH $ORIGIN\n")
  endif()
endforeach()

set(dev_wanted ${docs_${DEV}}
  ${headers}/KOVPLMComponentAgent.h ${headers}/KOVPLMQELNavServices.h ${headers}/KOVPLMQELNavSecurityServices.h
  ${headers}/KOVPLMQELNavAppsCmnExport.h ${headers}/KOVPLMQELNavAppsCmnVersion.h
  ${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnConfig.cmake
  ${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnConfigVersion.cmake
  ${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnTargets.cmake
  ${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnTargets-release.cmake
  ${lib}/pkgconfig/KOVPLMQELNavAppsCmn.pc
  ${lib}/pkgconfig/KOVPLMQELNavAppsCmnTestKit.pc
  ${lib}/libKOVTestKit.a)
foreach(library KOVPLMQELNavAppsCmn KOVPlatform)
  list(APPEND dev_wanted "${lib}/lib${library}.so -> lib${library}.so.${SOVERSION}")
endforeach()
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
foreach(folder platform testkit)
  file(GLOB names RELATIVE "${source_dir}/${folder}/include" "${source_dir}/${folder}/include/*.h" "${source_dir}/${folder}/include/*.def")
  foreach(name IN LISTS names)
    list(APPEND dev_wanted ${headers}/${folder}/${name})
  endforeach()
endforeach()
expect_files("${${DEV}_deb}" "${dev_wanted}")

# The control fields every package shares, and each one's own.
foreach(deb IN LISTS debs)
  get_filename_component(name "${deb}" NAME)
  foreach(field Multi-Arch Source Homepage)
    package_field("${deb}" ${field} value)
    set(${field} "${value}")
  endforeach()
  if(NOT Multi-Arch STREQUAL "same" OR NOT Source STREQUAL "kovplmqelnavappscmn"
     OR NOT Homepage MATCHES "^https://[^ ]+$")
    string(APPEND problems "${name}: Multi-Arch '${Multi-Arch}', Source '${Source}', Homepage '${Homepage}'; "
      "wanted same, kovplmqelnavappscmn and a URL\n")
  endif()
endforeach()
package_field("${${RUNTIME}_deb}" Section runtime_section)
package_field("${${STANDIN}_deb}" Section standin_section)
package_field("${${DEV}_deb}" Section dev_section)
if(NOT runtime_section STREQUAL "libs" OR NOT standin_section STREQUAL "libs" OR NOT dev_section STREQUAL "libdevel")
  string(APPEND problems "sections ${runtime_section}, ${standin_section} and ${dev_section}, not libs, libs and libdevel\n")
endif()

# The dependencies. The runtime package: the C and C++ runtimes as
# dpkg-shlibdeps read them, and a platform, not the stand-in: on a machine
# with the real platform nothing pulls the stand-in in. The stand-in's
# package provides that platform; the development package needs both
# shared-object packages of its own version.
package_field("${${RUNTIME}_deb}" Depends runtime_depends)
foreach(dependency libstdc\\+\\+6 libc6)
  if(NOT runtime_depends MATCHES "(^|, )${dependency} \\(>= [^)]+\\)")
    string(APPEND problems "${RUNTIME} depends on '${runtime_depends}', with no versioned ${dependency}\n")
  endif()
endforeach()
# Each dependency that names the stand-in must also accept any platform.
function(expect_no_hard_standin what depends)
  string(REPLACE ", " ";" entries "${depends}")
  set(platform_named FALSE)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "(^| )${PLATFORM}( |$)")
      set(platform_named TRUE)
    endif()
    if(entry MATCHES "${STANDIN}" AND NOT entry MATCHES "\\| *${PLATFORM}( |$)")
      string(APPEND problems "${what} depends on the stand-in, '${entry}', not on any ${PLATFORM}\n")
    endif()
  endforeach()
  if(NOT platform_named)
    string(APPEND problems "${what} depends on '${depends}', with no ${PLATFORM}\n")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()
expect_no_hard_standin(${RUNTIME} "${runtime_depends}")
package_field("${${STANDIN}_deb}" Provides standin_provides)
if(NOT standin_provides STREQUAL PLATFORM)
  string(APPEND problems "${STANDIN} provides '${standin_provides}', not ${PLATFORM}\n")
endif()
package_field("${${DEV}_deb}" Depends dev_depends)
foreach(package IN ITEMS ${RUNTIME} ${STANDIN})
  if(NOT dev_depends MATCHES "(^|, )${package} \\(= ${DEB_VERSION}\\)(,|$)")
    string(APPEND problems "${DEV} depends on '${dev_depends}', not on ${package} (= ${DEB_VERSION})\n")
  endif()
endforeach()

# What dpkg-shlibdeps makes of the packages' shlibs for a binary that links
# both objects, with the stand-in's package at hand as it is where the
# stand-in is installed: the library's own package at its version, and the
# platform as the stand-in or any other provider.
set(shlibdeps "${UNPACK_DIR}/shlibdeps")
file(MAKE_DIRECTORY "${shlibdeps}/debian/consumer/DEBIAN")
file(WRITE "${shlibdeps}/debian/control" "")
foreach(package IN ITEMS ${RUNTIME} ${STANDIN})
  file(COPY "${tree_${${package}_deb}}/" DESTINATION "${shlibdeps}/debian/${package}")
endforeach()
file(COPY "${tree_${${RUNTIME}_deb}}/${lib}/libKOVPLMQELNavAppsCmn.so.${VERSION}"
  DESTINATION "${shlibdeps}/debian/consumer/usr/lib")
step("dpkg-shlibdeps over the library, with the stand-in's package at hand" "${CMAKE_COMMAND}" -E chdir
  "${shlibdeps}" dpkg-shlibdeps -O "-ldebian/${STANDIN}/${lib}" "-ldebian/${RUNTIME}/${lib}"
  "debian/consumer/usr/lib/libKOVPLMQELNavAppsCmn.so.${VERSION}")
string(REGEX REPLACE "^.*shlibs:Depends=([^\n]*).*$" "\\1" linked_depends "${step_output}")
expect_no_hard_standin("a binary linking the library" "${linked_depends}")
if(NOT linked_depends MATCHES "(^|, )${STANDIN} \\(>= [^)]+\\) \\| ${PLATFORM}(,|$)")
  string(APPEND problems "a binary linking the library depends on '${linked_depends}', not on '${STANDIN} (>= ...) | ${PLATFORM}'\n")
endif()

# The archive holds the install tree, no more and no less.
step("installing for the comparison" "${CMAKE_COMMAND}" --install "${RELEASE_DIR}" --prefix "${UNPACK_DIR}/installed")
file(MAKE_DIRECTORY "${UNPACK_DIR}/archive")
step("unpacking the archive" "${CMAKE_COMMAND}" -E chdir "${UNPACK_DIR}/archive" "${CMAKE_COMMAND}" -E tar xzf
  "${archive}")
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${UNPACK_DIR}/installed" "${UNPACK_DIR}/installed/*")
set(top "${UNPACK_DIR}/archive/KOVPLMQELNavAppsCmn-${VERSION}-Linux")
file(GLOB_RECURSE archived LIST_DIRECTORIES false RELATIVE "${top}" "${top}/*")
list(SORT installed)
list(SORT archived)
if(NOT installed STREQUAL archived)
  list(JOIN installed "\n  " have)
  list(JOIN archived "\n  " got)
  string(APPEND problems "the archive holds:\n  ${got}\nnot the install tree:\n  ${have}\n")
endif()

if(problems)
  message(FATAL_ERROR "${problems}")
endif()

# The three Debian packages unpacked into one tree, as installing them would
# lay them out under /.
foreach(deb IN LISTS debs)
  step("unpacking ${deb}" "${DPKG_DEB}" -x "${deb}" "${UNPACK_DIR}/root")
endforeach()
foreach(file IN LISTS debs debug_debs archive)
  file(SIZE "${file}" size)
  get_filename_component(name "${file}" NAME)
  message(STATUS "${name}: ${size} bytes")
endforeach()
message(STATUS "${RUNTIME} depends on: ${runtime_depends}")
message(STATUS "a binary linking the library depends on: ${linked_depends}")
