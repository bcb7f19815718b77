# The API reference, from the headers' /// comments, when Doxygen is
# installed: the library's headers (include/ and the generated ones), the
# platform's interface (platform/include) and the test kit (testkit/include),
# with the README as the main page and the documents of docs/, RELEASING.md
# and CHANGELOG.md as its pages, so that the README's links lead there. testkit/namespaces.dox documents the
# test kit's namespaces, so that their functions must be documented too. The
# target is KOVPLMQELNavAppsCmn_docs, and `docs` as well when this is the top
# project.
#
# Only what is documented is shown, and every declaration that is not, every
# reference that cannot be resolved and every malformed command is a warning.
# The target prints the warnings and writes the reference whatever they are;
# the test `docs` (label docs, tests/checks/docs) fails on any.
find_package(Doxygen QUIET)
if(DOXYGEN_FOUND)
  set(DOXYGEN_PROJECT_NAME ${PROJECT_NAME})
  set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
  set(DOXYGEN_PROJECT_BRIEF "${PROJECT_DESCRIPTION}")
  set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
  set(DOXYGEN_GENERATE_LATEX NO)
  set(DOXYGEN_EXTRACT_ALL NO)
  set(DOXYGEN_EXCLUDE_SYMBOLS "kov::platform_detail" "kov::standin::detail" "kov::testkit::detail")
  set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/README.md)
  set(DOXYGEN_STRIP_FROM_PATH ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
  set(DOXYGEN_WARN_IF_DOC_ERROR YES)
  set(DOXYGEN_WARN_NO_PARAMDOC NO)
  set(DOXYGEN_QUIET YES)
  doxygen_add_docs(KOVPLMQELNavAppsCmn_docs
    ${PROJECT_SOURCE_DIR}/README.md
    ${PROJECT_SOURCE_DIR}/docs
    ${PROJECT_SOURCE_DIR}/RELEASING.md
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    ${KOVPLMQELNavAppsCmn_PUBLIC_HEADERS}
    ${PROJECT_SOURCE_DIR}/platform/include
    ${PROJECT_SOURCE_DIR}/testkit/include
    ${PROJECT_SOURCE_DIR}/testkit/namespaces.dox
    COMMENT "The API reference, in ${PROJECT_BINARY_DIR}/docs/html")
  set(KOVPLMQELNavAppsCmn_DOXYFILE ${CMAKE_CURRENT_BINARY_DIR}/Doxyfile.KOVPLMQELNavAppsCmn_docs)
else()
  add_custom_target(KOVPLMQELNavAppsCmn_docs
    COMMAND ${CMAKE_COMMAND} -E echo "Doxygen was not found: install it (Debian: apt-get install doxygen) and configure again."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
if(PROJECT_IS_TOP_LEVEL AND NOT TARGET docs)
  add_custom_target(docs DEPENDS KOVPLMQELNavAppsCmn_docs)
endif()
