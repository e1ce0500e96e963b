# The transaction log: tests with a real child process on real files, among
# them a full disk through the win32 layer's write faults. Label dbfkeep.
add_executable(txlog_child ${CMAKE_CURRENT_LIST_DIR}/txlog_child.cpp)
target_link_libraries(txlog_child PRIVATE dbfkeep_store testkit_child)

companion_test(dbfkeep_txlog_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/transaction_log_test.cpp
  LIBS dbfkeep_store)
add_dependencies(dbfkeep_txlog_test txlog_child)

# The log pair with bytes of either file replaced, opened and read.
companion_fuzz(dbfkeep_txlog_fuzz LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/txlog_fuzz.cpp
  LIBS dbfkeep_store testkit_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/txlog_corpus
  RUNS 1000)
