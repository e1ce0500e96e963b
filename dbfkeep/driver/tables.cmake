# The five tables, the activity criteria, the alarm list and the text search:
# tests on real database files. Label dbfkeep.
companion_test(dbfkeep_tables_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/contact_table_test.cpp
  LIBS dbfkeep_driver standin_host_lib)
target_sources(dbfkeep_tables_test PRIVATE ${CMAKE_CURRENT_LIST_DIR}/activity_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/alarm_list_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_search_test.cpp)

add_executable(activity_table_child ${CMAKE_CURRENT_LIST_DIR}/activity_table_child.cpp)
target_link_libraries(activity_table_child PRIVATE dbfkeep_driver standin_host_lib testkit testkit_child)
add_dependencies(dbfkeep_tables_test activity_table_child)

# The cursor, the relation records and the index lookup behind a real
# database's tables.
companion_test(dbfkeep_tables_database_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cursor_database_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/relation_database_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/index_lookup_database_test.cpp
  LIBS dbfkeep_driver standin_host_lib testkit)
