# The lock registry and the lock manager: tests with real child processes on
# real files. Tests carry the label dbfkeep. They need the host callback object
# of the vault library.
if(NOT TARGET vault)
  return()
endif()

add_executable(lock_child ${CMAKE_CURRENT_LIST_DIR}/lock_child.cpp)
target_link_libraries(lock_child PRIVATE dbfkeep_core testkit testkit_child)

companion_test(dbfkeep_lock_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lock_registry_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lock_manager_test.cpp
  LIBS dbfkeep_core)
add_dependencies(dbfkeep_lock_test lock_child)
