# The query lookup beside SQLite: a selection of 100,000 contacts sorted on a
# field without an index, timed to its first window of 20 rows and to its
# full count, against ORDER BY ... LIMIT 20 and COUNT(*) on the same data
# without an index.
add_executable(qlookup_bench ${CMAKE_CURRENT_LIST_DIR}/qlookup_bench.cpp)
target_link_libraries(qlookup_bench PRIVATE dbfkeep_tables testkit_base SQLite::SQLite3 benchmark::benchmark_main)
