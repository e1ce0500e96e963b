# Maintenance, repair, restore and locale conversion; tests with a second real
# process that holds files or is killed in the middle of a run. Label dbfkeep.
add_executable(maintenance_child ${CMAKE_CURRENT_LIST_DIR}/maintenance_child.cpp)
target_link_libraries(maintenance_child PRIVATE dbfkeep_driver testkit testkit_child)

companion_test(dbfkeep_maintenance_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/maintenance_test.cpp
  LIBS dbfkeep_driver standin_host_lib
  TIMEOUT 300)
add_dependencies(dbfkeep_maintenance_test maintenance_child)

companion_test(dbfkeep_restore_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/restore_test.cpp
  LIBS dbfkeep_driver standin_host_lib
  TIMEOUT 300)
add_dependencies(dbfkeep_restore_test maintenance_child)

companion_test(dbfkeep_maintenance_kill_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/maintenance_kill_test.cpp
  LIBS dbfkeep_driver standin_host_lib
  TIMEOUT 300)
add_dependencies(dbfkeep_maintenance_kill_test maintenance_child)
