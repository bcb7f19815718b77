# What the test scripts run with `cmake -P` share: the variables a script
# must be given, and running one step of it.

# Stops when any of the variables named is unset or empty.
function(kov_require)
  foreach(var IN LISTS ARGN)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "${var} is not set")
    endif()
  endforeach()
endfunction()

# Runs one step (the command after `what`) and stops with its output when it
# fails; otherwise leaves the output in step_output, and prints it too when
# STEP_ECHO is set.
function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${what} failed (${status}):\n${command}\n${output}")
  endif()
  if(STEP_ECHO)
    message(STATUS "${what}:\n${output}")
  endif()
  set(step_output "${output}" PARENT_SCOPE)
endfunction()
