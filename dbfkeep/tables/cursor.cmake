# The record cursor and the table-file access of the database: tests on real
# files, with a child program that plays the other user. Label dbfkeep.
add_executable(cursor_child ${CMAKE_CURRENT_LIST_DIR}/cursor_child.cpp)
target_link_libraries(cursor_child PRIVATE dbfkeep_tables testkit testkit_child)

companion_test(dbfkeep_cursor_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cursor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_edit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_users_test.cpp
  LIBS dbfkeep_tables standin_host_lib)
add_dependencies(dbfkeep_cursor_test cursor_child)
