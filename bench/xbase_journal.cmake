# What the engine's rollback journal costs: single replaces, deletes and
# appends with the twelve contact tags kept, without the journal, with it and
# with its syncs, beside SQLite's autocommit statements.
if(TARGET xbase)
  add_executable(xbase_journal_bench ${CMAKE_CURRENT_SOURCE_DIR}/xbase_journal_bench.cpp)
  target_link_libraries(xbase_journal_bench PRIVATE xbase SQLite::SQLite3 benchmark::benchmark_main)
endif()
