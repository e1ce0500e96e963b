# The index lookup and the lookup result cache.
companion_test(dbfkeep_ilookup_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/index_lookup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lookup_cache_test.cpp
  LIBS dbfkeep_core testkit)

# The index lookup behind a real database's contact table.
if(TARGET standin_host_lib)
  companion_test(dbfkeep_ilookup_database_test LABEL dbfkeep
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/index_lookup_database_test.cpp
    LIBS dbfkeep_core standin_host_lib testkit)
endif()
