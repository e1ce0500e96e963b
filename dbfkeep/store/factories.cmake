# The database object's table, cursor and alarm-list factories, the existence
# test and the fast contact names. Label dbfkeep.
if(NOT TARGET vault)
  return()
endif()

companion_test(dbfkeep_factories_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/factories_test.cpp
  LIBS dbfkeep_core standin_host_lib
  TIMEOUT 300)
