# The lock registry and the lock manager: tests with real child processes on
# real files, and a fuzz target for the registry file. Tests carry the label
# dbfkeep.
companion_fuzz(dbfkeep_lock_registry_fuzz LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lock_registry_fuzz.cpp
  LIBS dbfkeep_store
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/lock_registry_corpus
  RUNS 5000)

add_executable(lock_child ${CMAKE_CURRENT_LIST_DIR}/lock_child.cpp)
target_link_libraries(lock_child PRIVATE dbfkeep_store testkit testkit_child)

companion_test(dbfkeep_lock_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lock_registry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lock_manager_test.cpp
  LIBS dbfkeep_store)
add_dependencies(dbfkeep_lock_test lock_child)
