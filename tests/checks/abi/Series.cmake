# What the binary interface checks (CheckAbi.cmake, CheckConstants.cmake)
# read of a version: its series, within which the interface may only grow.

# The series of a version x.y.z: x.y before 1.0, x after.
function(series_of version out)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.[0-9]+$")
    message(FATAL_ERROR "'${version}' is no version x.y.z")
  endif()
  if(CMAKE_MATCH_1 EQUAL 0)
    set(${out} "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()
