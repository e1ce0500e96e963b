# The index lookup and the lookup result cache.
companion_test(dbfkeep_ilookup_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/index_lookup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lookup_cache_test.cpp
  LIBS dbfkeep_tables testkit)
