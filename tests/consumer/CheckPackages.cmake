# Makes the packages of a build with cpack and checks them as a user meets
# them: the two Debian packages under their Debian names, the split of the
# files between them, the dependencies each declares, and an archive that
# holds the install tree exactly. Then unpacks both Debian packages into
# UNPACK_DIR/root (dpkg-deb -x), where the consumer tests build against them.
#   cmake -DCPACK=<cpack> -DCONFIG=<build>/CPackConfig.cmake -DBUILD_DIR=<build> [-DBUILD_TYPE=<config>]
#         -DPACKAGE_DIR=<folder cpack writes> -DUNPACK_DIR=<folder> -DDPKG_DEB=<dpkg-deb>
#         -DRUNTIME=<package> -DDEV=<package> -DDEB_VERSION=<x.y.z-r> -DVERSION=<x.y.z>
#         -DSOVERSION=<so version> -DLIBDIR=<lib> -DINCLUDEDIR=<include> -P CheckPackages.cmake

cmake_policy(VERSION 3.16)

include(${CMAKE_CURRENT_LIST_DIR}/../ScriptSteps.cmake)
kov_require(CPACK CONFIG BUILD_DIR PACKAGE_DIR UNPACK_DIR DPKG_DEB RUNTIME DEV DEB_VERSION VERSION SOVERSION LIBDIR INCLUDEDIR)


file(REMOVE_RECURSE "${PACKAGE_DIR}" "${UNPACK_DIR}")
file(MAKE_DIRECTORY "${UNPACK_DIR}")
set(cpack_config "")
set(install_config "")
if(BUILD_TYPE)
  set(cpack_config -C "${BUILD_TYPE}")
  set(install_config --config "${BUILD_TYPE}")
endif()
step("cpack" "${CPACK}" --config "${CONFIG}" -B "${PACKAGE_DIR}" ${cpack_config})
message(STATUS "${step_output}")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(problems "")
set(runtime_deb "${PACKAGE_DIR}/${RUNTIME}_${DEB_VERSION}_${arch}.deb")
set(dev_deb "${PACKAGE_DIR}/${DEV}_${DEB_VERSION}_${arch}.deb")
set(archive "${PACKAGE_DIR}/KOVPLMQELNavAppsCmn-${VERSION}-Linux.tar.gz")
foreach(file IN ITEMS "${runtime_deb}" "${dev_deb}" "${archive}")
  if(NOT EXISTS "${file}")
    file(GLOB made "${PACKAGE_DIR}/*.deb" "${PACKAGE_DIR}/*.tar.gz")
    message(FATAL_ERROR "cpack made no ${file}; it made: ${made}")
  endif()
endforeach()

# The files of a package, each as "path" or "path -> target", sorted.
function(package_files deb out)
  step("listing ${deb}" "${DPKG_DEB}" --contents "${deb}")
  string(REPLACE "\n" ";" lines "${step_output}")
  set(files "")
  foreach(line IN LISTS lines)
    # drwxr-xr-x root/root 0 2026-12-24 12:00 ./usr/lib/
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

# The split: the runtime package holds the shared objects and their SONAME
# links, the development package everything a build reads.
set(lib "usr/${LIBDIR}")
set(headers "usr/${INCLUDEDIR}/KOVPLMQELNavAppsCmn")
set(runtime_wanted "")
set(dev_wanted "")
foreach(library KOVPLMQELNavAppsCmn KOVPlatform)
  list(APPEND runtime_wanted "${lib}/lib${library}.so.${VERSION}"
    "${lib}/lib${library}.so.${SOVERSION} -> lib${library}.so.${VERSION}")
  list(APPEND dev_wanted "${lib}/lib${library}.so -> lib${library}.so.${SOVERSION}")
endforeach()
list(APPEND runtime_wanted usr/share/doc/${RUNTIME}/changelog.Debian.gz usr/share/doc/${RUNTIME}/copyright)
list(APPEND dev_wanted usr/share/doc/${DEV}/changelog.Debian.gz usr/share/doc/${DEV}/copyright
  ${headers}/KOVPLMComponentAgent.h ${headers}/KOVPLMQELNavServices.h ${headers}/KOVPLMQELNavSecurityServices.h
  ${headers}/KOVPLMQELNavAppsCmnExport.h ${headers}/KOVPLMQELNavAppsCmnVersion.h
  ${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnConfig.cmake
  ${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnConfigVersion.cmake
  ${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnTargets.cmake
  ${lib}/pkgconfig/KOVPLMQELNavAppsCmn.pc)
list(REMOVE_DUPLICATES runtime_wanted)
list(REMOVE_DUPLICATES dev_wanted)
get_filename_component(source_dir "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
foreach(folder platform testkit)
  file(GLOB names RELATIVE "${source_dir}/${folder}/include" "${source_dir}/${folder}/include/*.h")
  foreach(name IN LISTS names)
    list(APPEND dev_wanted ${headers}/${folder}/${name})
  endforeach()
endforeach()

package_files("${runtime_deb}" runtime_files)
package_files("${dev_deb}" dev_files)
list(SORT runtime_wanted)
if(NOT runtime_files STREQUAL runtime_wanted)
  list(JOIN runtime_files "\n  " have)
  list(JOIN runtime_wanted "\n  " want)
  string(APPEND problems "${RUNTIME} holds:\n  ${have}\nnot exactly:\n  ${want}\n")
endif()
# The development package: every file wanted, and the configuration's own
# targets file of the CMake package besides; no shared object of its own.
foreach(file IN LISTS dev_wanted)
  if(NOT file IN_LIST dev_files)
    string(APPEND problems "${DEV} lacks ${file}\n")
  endif()
endforeach()
foreach(file IN LISTS dev_files)
  if(NOT file IN_LIST dev_wanted AND NOT file MATCHES "^${lib}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnTargets-[a-z]+\\.cmake$")
    string(APPEND problems "${DEV} holds ${file}, which belongs to no list of its files\n")
  endif()
endforeach()

# The dependencies: the development package on the runtime package of its
# own version; the runtime package on the C++ runtime, as dpkg-shlibdeps read
# it from the binaries.
package_field("${dev_deb}" Depends dev_depends)
if(NOT dev_depends MATCHES "(^|, )${RUNTIME} \\(= ${DEB_VERSION}\\)(,|$)")
  string(APPEND problems "${DEV} depends on '${dev_depends}', not on ${RUNTIME} (= ${DEB_VERSION})\n")
endif()
package_field("${runtime_deb}" Depends runtime_depends)
foreach(dependency libstdc\\+\\+6 libc6)
  if(NOT runtime_depends MATCHES "(^|, )${dependency} \\(>= [^)]+\\)")
    string(APPEND problems "${RUNTIME} depends on '${runtime_depends}', with no versioned ${dependency}\n")
  endif()
endforeach()
package_field("${runtime_deb}" Section runtime_section)
package_field("${dev_deb}" Section dev_section)
if(NOT runtime_section STREQUAL "libs" OR NOT dev_section STREQUAL "libdevel")
  string(APPEND problems "sections ${runtime_section} and ${dev_section}, not libs and libdevel\n")
endif()

# The archive holds the install tree, no more and no less.
step("installing for the comparison" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${UNPACK_DIR}/installed"
  ${install_config})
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

# Both Debian packages unpacked into one tree, as installing them would lay
# them out under /.
foreach(deb IN ITEMS "${runtime_deb}" "${dev_deb}")
  step("unpacking ${deb}" "${DPKG_DEB}" -x "${deb}" "${UNPACK_DIR}/root")
endforeach()
foreach(deb IN ITEMS "${runtime_deb}" "${dev_deb}")
  file(SIZE "${deb}" size)
  get_filename_component(name "${deb}" NAME)
  message(STATUS "${name}: ${size} bytes")
endforeach()
file(SIZE "${archive}" size)
message(STATUS "KOVPLMQELNavAppsCmn-${VERSION}-Linux.tar.gz: ${size} bytes")
message(STATUS "${RUNTIME} depends on: ${runtime_depends}")
