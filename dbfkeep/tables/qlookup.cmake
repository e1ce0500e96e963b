# The query lookup: starts, moves, cancel, and its result kept current while
# this process and another one (a child program) add, change and delete
# records. Label dbfkeep.
add_executable(qlookup_child ${CMAKE_CURRENT_LIST_DIR}/qlookup_child.cpp)
target_link_libraries(qlookup_child PRIVATE dbfkeep_tables testkit testkit_child)

companion_test(dbfkeep_qlookup_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/qlookup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qlookup_model_test.cpp
  LIBS dbfkeep_tables testkit standin_host_lib)
add_dependencies(dbfkeep_qlookup_test qlookup_child)
