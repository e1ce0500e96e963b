# What the engine's rollback journal costs: single replaces, deletes and
# appends with the twelve contact tags kept, without the journal, with it and
# with its syncs, beside SQLite's autocommit statements.
add_executable(xbase_journal_bench ${CMAKE_CURRENT_LIST_DIR}/xbase_journal_bench.cpp)
target_link_libraries(xbase_journal_bench PRIVATE xbase testkit_base SQLite::SQLite3 benchmark::benchmark_main)
