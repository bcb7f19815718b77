# The API reference, from the headers' /// comments, when Doxygen is
# installed; no test needs it. The target is KOVPLMQELNavAppsCmn_docs, and
# `docs` as well when this is the top project.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(DOXYGEN_PROJECT_NAME ${PROJECT_NAME})
  set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
  set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
  set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
  set(DOXYGEN_GENERATE_LATEX NO)
  set(DOXYGEN_EXTRACT_ALL YES)
  set(DOXYGEN_EXCLUDE_SYMBOLS "kov::platform_detail")
  set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/README.md)
  set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set(DOXYGEN_WARN_IF_UNDOCUMENTED NO)
  doxygen_add_docs(KOVPLMQELNavAppsCmn_docs
    ${PROJECT_SOURCE_DIR}/README.md
    ${KOVPLMQELNavAppsCmn_PUBLIC_HEADERS}
    ${PROJECT_SOURCE_DIR}/platform/include
    ${PROJECT_SOURCE_DIR}/testkit/include
    COMMENT "The API reference, in ${PROJECT_BINARY_DIR}/docs/html")
else()
  add_custom_target(KOVPLMQELNavAppsCmn_docs
    COMMAND ${CMAKE_COMMAND} -E echo "Doxygen was not found: install it (Debian: apt-get install doxygen) and configure again."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
if(PROJECT_IS_TOP_LEVEL AND NOT TARGET docs)
  add_custom_target(docs DEPENDS KOVPLMQELNavAppsCmn_docs)
endif()
