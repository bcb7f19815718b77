# Runs the demo and compares its report with the one kept in the repository,
# so that the demo cannot drift from what the library does.
#   cmake -DDEMO=<program> -DEXPECTED=<file> -DACTUAL=<file> -P check_demo_report.cmake
# On a difference the report as printed is left in ACTUAL; copy it over
# EXPECTED once the change is meant.
execute_process(COMMAND "${DEMO}" OUTPUT_VARIABLE report ERROR_VARIABLE errors RESULT_VARIABLE status)
file(WRITE "${ACTUAL}" "${report}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The demo ended with ${status}:\n${report}${errors}")
endif()
file(READ "${EXPECTED}" expected)
if(NOT report STREQUAL expected)
  find_program(DIFF diff)
  if(DIFF)
    execute_process(COMMAND "${DIFF}" -u "${EXPECTED}" "${ACTUAL}")
  endif()
  message(FATAL_ERROR "The demo's report differs from ${EXPECTED}; as printed: ${ACTUAL}")
endif()
