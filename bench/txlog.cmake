# The transaction log beside SQLite: appending 100,000 change entries (each
# flushed, and as a bulk copy), and reading back the 100,000 entries after a
# marker from a log of 1,000,000 entries, against the same rows in SQLite with
# and without a transaction per row.
add_executable(txlog_bench ${CMAKE_CURRENT_LIST_DIR}/txlog_bench.cpp)
target_link_libraries(txlog_bench PRIVATE dbfkeep_store testkit_base SQLite::SQLite3 benchmark::benchmark_main)
