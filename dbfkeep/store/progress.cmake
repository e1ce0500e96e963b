companion_test(dbfkeep_progress_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/progress_reporter_test.cpp
  LIBS dbfkeep_store)
