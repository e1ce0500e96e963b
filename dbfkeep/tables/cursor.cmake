# The record cursor and the table-file access of the database: tests on real
# files, with a child program that plays the other user. Label dbfkeep.
# The stand-in host joins the build after this folder; a target named here is
# resolved when the build is generated.
add_executable(cursor_child ${CMAKE_CURRENT_LIST_DIR}/cursor_child.cpp)
target_link_libraries(cursor_child PRIVATE dbfkeep_core testkit testkit_child)

companion_test(dbfkeep_cursor_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cursor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_edit_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_users_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cursor_database_test.cpp
  LIBS dbfkeep_core standin_host_lib)
add_dependencies(dbfkeep_cursor_test cursor_child)
