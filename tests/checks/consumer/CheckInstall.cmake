# Installs a build of the project into a fresh folder and checks what the
# installed tree holds: the versioned shared objects with their SONAME and a
# relative RUNPATH, the three folders of headers, the CMake package, the
# pkg-config file and the documents (the README and the kit's guide beside
# it). Lists the tree.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<folder> [-DBUILD_TYPE=<config>]
#         -DVERSION=<x.y.z> -DSOVERSION=<so version> -DLIBDIR=<lib> -DINCLUDEDIR=<include>
#         -DSOURCE_DIR=<source tree> [-DREADELF=<readelf>] -P CheckInstall.cmake

foreach(var BUILD_DIR PREFIX VERSION SOVERSION LIBDIR INCLUDEDIR SOURCE_DIR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE "${PREFIX}")
set(config "")
if(BUILD_TYPE)
  set(config --config "${BUILD_TYPE}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" ${config}
  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}${errors}")
endif()

set(headers "${INCLUDEDIR}/KOVPLMQELNavAppsCmn")
set(expected
  ${headers}/KOVPLMComponentAgent.h
  ${headers}/KOVPLMQELNavServices.h
  ${headers}/KOVPLMQELNavSecurityServices.h
  ${headers}/KOVPLMQELNavAppsCmnExport.h
  ${headers}/KOVPLMQELNavAppsCmnVersion.h
  ${LIBDIR}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnConfig.cmake
  ${LIBDIR}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnConfigVersion.cmake
  ${LIBDIR}/cmake/KOVPLMQELNavAppsCmn/KOVPLMQELNavAppsCmnTargets.cmake
  ${LIBDIR}/pkgconfig/KOVPLMQELNavAppsCmn.pc
  ${LIBDIR}/pkgconfig/KOVPLMQELNavAppsCmnTestKit.pc
  ${LIBDIR}/libKOVTestKit.a
  share/doc/KOVPLMQELNavAppsCmn/LICENSE
  share/doc/KOVPLMQELNavAppsCmn/README.md
  share/doc/KOVPLMQELNavAppsCmn/docs/testkit.md)
foreach(library KOVPLMQELNavAppsCmn KOVPlatform)
  list(APPEND expected ${LIBDIR}/lib${library}.so ${LIBDIR}/lib${library}.so.${SOVERSION}
    ${LIBDIR}/lib${library}.so.${VERSION})
endforeach()
# Every interface header and every test-kit header of the source tree.
foreach(folder platform testkit)
  file(GLOB sources RELATIVE "${SOURCE_DIR}/${folder}/include" "${SOURCE_DIR}/${folder}/include/*.h" "${SOURCE_DIR}/${folder}/include/*.def")
  if(NOT sources)
    message(FATAL_ERROR "no header found in ${SOURCE_DIR}/${folder}/include")
  endif()
  foreach(name IN LISTS sources)
    list(APPEND expected ${headers}/${folder}/${name})
  endforeach()
endforeach()

set(missing "")
foreach(file IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${file}")
    list(APPEND missing "${file}")
  endif()
endforeach()

# The library's own include folder holds its headers and nothing of the
# platform or the test kit: those are the include folders of their targets.
file(GLOB top RELATIVE "${PREFIX}/${headers}" "${PREFIX}/${headers}/*.h")
list(SORT top)
set(wanted KOVPLMComponentAgent.h KOVPLMQELNavAppsCmnExport.h KOVPLMQELNavAppsCmnVersion.h
  KOVPLMQELNavSecurityServices.h KOVPLMQELNavServices.h)
set(problems "")
if(missing)
  list(JOIN missing "\n  " missing)
  string(APPEND problems "Missing from the installed tree:\n  ${missing}\n")
endif()
if(NOT top STREQUAL wanted)
  string(APPEND problems "${headers} holds ${top}, not exactly ${wanted}\n")
endif()

# The shared objects: named by version, and the library finds the platform
# next to itself whatever the prefix.
if(READELF AND NOT missing)
  foreach(library KOVPLMQELNavAppsCmn KOVPlatform)
    execute_process(COMMAND "${READELF}" -d "${PREFIX}/${LIBDIR}/lib${library}.so.${VERSION}"
      OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      string(APPEND problems "${READELF} failed on lib${library}.so.${VERSION}\n")
      continue()
    endif()
    if(NOT dynamic MATCHES "\\(SONAME\\)[^\n]*\\[lib${library}\\.so\\.${SOVERSION}\\]")
      string(APPEND problems "lib${library}.so.${VERSION} has no SONAME lib${library}.so.${SOVERSION}\n")
    endif()
    set(runpath "")
    if(dynamic MATCHES "\\((RUNPATH|RPATH)\\)[^\n]*\\[([^]\n]*)\\]")
      set(runpath "${CMAKE_MATCH_2}")
    endif()
    if(library STREQUAL "KOVPLMQELNavAppsCmn" AND NOT runpath STREQUAL "$ORIGIN")
      string(APPEND problems "lib${library}.so.${VERSION} has the run path '${runpath}', not '$ORIGIN'\n")
    elseif(library STREQUAL "KOVPlatform" AND NOT runpath STREQUAL "")
      string(APPEND problems "lib${library}.so.${VERSION} has the run path '${runpath}', not none\n")
    endif()
  endforeach()
elseif(NOT READELF)
  message(STATUS "readelf was not found: SONAME and RUNPATH not checked")
endif()

file(GLOB_RECURSE tree LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
list(SORT tree)
list(JOIN tree "\n  " listing)
if(problems)
  message(FATAL_ERROR "${problems}The installed tree:\n  ${listing}")
endif()
message(STATUS "The installed tree, ${PREFIX}:\n  ${listing}")
