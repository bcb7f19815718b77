# Line and branch coverage of the library's sources (src/, include/) by the
# unit tests, with g++'s --coverage and gcovr (Debian: apt-get install
# gcovr); the `coverage` workflow preset runs it all:
#   KOVPLMQELNavAppsCmn_coverage-zero    forgets the counts of earlier runs;
#   KOVPLMQELNavAppsCmn_coverage-report  prints the coverage of each file and
#                                        the two totals, and writes an HTML
#                                        report into <build>/coverage/.
# Branches that only the compiler's exception handling takes (a throw's
# clean-up paths) are left out: what is counted is the branches the code
# writes. No threshold: a figure to read.
find_program(KOVPLMQELNavAppsCmn_GCOVR NAMES gcovr)
# gcov of the compiler that built the objects.
get_filename_component(compiler_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
string(REGEX MATCH "^[0-9]+" compiler_major "${CMAKE_CXX_COMPILER_VERSION}")
find_program(KOVPLMQELNavAppsCmn_GCOV NAMES gcov-${compiler_major} gcov HINTS ${compiler_dir})

set(report_dir ${PROJECT_BINARY_DIR}/coverage)
add_custom_target(KOVPLMQELNavAppsCmn_coverage-zero
  COMMAND ${CMAKE_COMMAND} -DDIR=${PROJECT_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/KOVPLMQELNavAppsCmnCoverageZero.cmake
  COMMENT "Forgetting the coverage counts of earlier runs" VERBATIM)
if(KOVPLMQELNavAppsCmn_GCOVR AND KOVPLMQELNavAppsCmn_GCOV)
  add_custom_target(KOVPLMQELNavAppsCmn_coverage-report
    COMMAND ${CMAKE_COMMAND} -E make_directory ${report_dir}
    COMMAND ${KOVPLMQELNavAppsCmn_GCOVR} --root ${PROJECT_SOURCE_DIR} --object-directory ${PROJECT_BINARY_DIR}
            --gcov-executable ${KOVPLMQELNavAppsCmn_GCOV}
            --filter ${PROJECT_SOURCE_DIR}/src/ --filter ${PROJECT_SOURCE_DIR}/include/
            --exclude-throw-branches
            --txt --html-details ${report_dir}/index.html --print-summary
    COMMAND ${CMAKE_COMMAND} -E echo "The HTML report: ${report_dir}/index.html"
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Coverage of src/ and include/ by the tests that ran" VERBATIM)
else()
  add_custom_target(KOVPLMQELNavAppsCmn_coverage-report
    COMMAND ${CMAKE_COMMAND} -E echo "gcovr or gcov was not found: install them (Debian: apt-get install gcovr) and configure again."
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()
