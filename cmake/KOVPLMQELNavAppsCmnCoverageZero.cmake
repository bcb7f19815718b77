# Removes the coverage counts (.gcda) under DIR, so that a report counts the
# run that follows alone.
#   cmake -DDIR=<build> -P KOVPLMQELNavAppsCmnCoverageZero.cmake
if(NOT DIR)
  message(FATAL_ERROR "DIR is not set")
endif()
file(GLOB_RECURSE counts "${DIR}/*.gcda")
if(counts)
  file(REMOVE ${counts})
endif()
