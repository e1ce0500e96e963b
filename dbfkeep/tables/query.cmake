# Query evaluation, lookups, the table base and the id lookup.
companion_test(dbfkeep_query_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/query_test.cpp
  LIBS dbfkeep_tables testkit)

companion_test(dbfkeep_lookup_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lookup_test.cpp
  LIBS dbfkeep_tables testkit)
