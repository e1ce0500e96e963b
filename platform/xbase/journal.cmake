# Tests of the rollback journal between processes: kills and failed writes at
# every write of an operation, brackets, damaged index pages, many writers.
add_executable(xbase_journal_child ${CMAKE_CURRENT_SOURCE_DIR}/journal_child.cpp)
target_link_libraries(xbase_journal_child PRIVATE xbase testkit_child)

companion_test(xbase_journal_test LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/journal_test.cpp
  LIBS xbase)
add_dependencies(xbase_journal_test xbase_journal_child)

# Arbitrary bytes as a dead process's journal beside a small table.
companion_fuzz(xbase_journal_fuzz LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/journal_fuzz.cpp
  LIBS xbase testkit_base
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/journal
  RUNS 2000)
