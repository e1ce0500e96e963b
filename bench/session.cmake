# The stand-in host's scripted session at 100,000 contacts through the
# driver's database interface (create, bulk add, sorted selection, paging
# through it all, 1,000 edits, 1,000 deletions) beside SQLite doing the
# equivalent statements; each step's time is a counter in milliseconds.
add_executable(session_bench ${CMAKE_CURRENT_LIST_DIR}/session_bench.cpp)
target_link_libraries(session_bench PRIVATE dbfkeep_driver testkit_base SQLite::SQLite3 benchmark::benchmark_main)
