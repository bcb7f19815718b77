# The hand loops' shared object (bench/HandLoops.h), with the floor of a call
# across shared objects (bench/Floor.h), for the benchmarks and for the test
# that checks the loops against the library; whichever of the two is
# configured first defines it.
if(NOT TARGET KOVPLMQELNavAppsCmnHandLoops)
  add_library(KOVPLMQELNavAppsCmnHandLoops SHARED ${CMAKE_CURRENT_LIST_DIR}/HandLoops.cpp ${CMAKE_CURRENT_LIST_DIR}/Floor.cpp)
  target_include_directories(KOVPLMQELNavAppsCmnHandLoops PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(KOVPLMQELNavAppsCmnHandLoops PUBLIC KOVPLMQELNavAppsCmn::Platform)
  # Built as the library is: only the loops exported, their calls of one
  # another bound inside.
  set_target_properties(KOVPLMQELNavAppsCmnHandLoops PROPERTIES CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(KOVPLMQELNavAppsCmnHandLoops PRIVATE -fno-semantic-interposition)
  target_link_options(KOVPLMQELNavAppsCmnHandLoops PRIVATE -Wl,-Bsymbolic-functions)
  kovnav_target_options(KOVPLMQELNavAppsCmnHandLoops)
endif()
