# The five tables, the activity criteria, the alarm list and the text search:
# tests on real database files. Label dbfkeep.
companion_test(dbfkeep_tables_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/contact_table_test.cpp
  LIBS dbfkeep_core standin_host_lib)
