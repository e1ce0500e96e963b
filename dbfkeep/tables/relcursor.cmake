# Relation records and the contact, notes/history, e-mail, group and activity
# cursors: tests on real files, with a child program that plays the other
# user. Label dbfkeep.
add_executable(relation_child ${CMAKE_CURRENT_LIST_DIR}/relation_child.cpp)
target_link_libraries(relation_child PRIVATE dbfkeep_tables testkit testkit_child)

companion_test(dbfkeep_relcursor_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/relation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/contact_cursor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/group_cursor_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/activity_cursor_test.cpp
  LIBS dbfkeep_tables standin_host_lib)
add_dependencies(dbfkeep_relcursor_test relation_child)
