# The whole-database operations (delete, rename, copy) and the rebuild after a
# definition change; tests with a second real process, which the crash test
# kills at each step of the swap. Label dbfkeep.
add_executable(rebuild_child ${CMAKE_CURRENT_LIST_DIR}/rebuild_child.cpp)
target_link_libraries(rebuild_child PRIVATE dbfkeep_driver testkit testkit_child)

companion_test(dbfkeep_rebuild_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/whole_db_test.cpp ${CMAKE_CURRENT_LIST_DIR}/rebuild_test.cpp
  LIBS dbfkeep_driver standin_host_lib
  TIMEOUT 300)
add_dependencies(dbfkeep_rebuild_test rebuild_child)
