# The database object's table, cursor and alarm-list factories, the existence
# test and the fast contact names; two real processes on one database through
# the client's interface. Label dbfkeep.
add_executable(factories_child ${CMAKE_CURRENT_LIST_DIR}/factories_child.cpp)
target_link_libraries(factories_child PRIVATE dbfkeep_driver testkit testkit_child)

companion_test(dbfkeep_factories_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/factories_test.cpp ${CMAKE_CURRENT_LIST_DIR}/factories_sessions_test.cpp
  LIBS dbfkeep_driver standin_host_lib
  TIMEOUT 300)
add_dependencies(dbfkeep_factories_test factories_child)

# The stand-in host's commands, one process each, on one database.
add_test(NAME dbfkeep_host_commands
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/factories_host_commands.sh $<TARGET_FILE:standin_host>)
set_tests_properties(dbfkeep_host_commands PROPERTIES LABELS dbfkeep TIMEOUT 120)

# A client's append, edit and delete cut short at each of their writes: by a
# kill of the child, or by a full or failing disk. Label dbfkeep.
companion_test(dbfkeep_crash_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crash_test.cpp
  LIBS dbfkeep_driver standin_host_lib
  TIMEOUT 300)
add_dependencies(dbfkeep_crash_test factories_child)
