# Users and log-in, and the shared status record with change polling: tests with
# real child processes on a real blob store and lock registry. Label dbfkeep.
add_executable(users_child ${CMAKE_CURRENT_LIST_DIR}/users_child.cpp)
target_link_libraries(users_child PRIVATE dbfkeep_store standin_host_lib testkit testkit_child)

companion_test(dbfkeep_users_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/user_list_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shared_status_test.cpp
  LIBS dbfkeep_store standin_host_lib
  TIMEOUT 300)
add_dependencies(dbfkeep_users_test users_child)

companion_fuzz(dbfkeep_users_fuzz LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/users_fuzz.cpp
  LIBS dbfkeep_store
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/users_corpus
  RUNS 20000)
