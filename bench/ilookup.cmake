# The driver's index lookup beside SQLite over 100,000 contacts: the first
# window of an indexed, sorted selection, the exact count of a key range and
# the position of a record in it.
add_executable(ilookup_bench ${CMAKE_CURRENT_LIST_DIR}/ilookup_bench.cpp)
target_link_libraries(ilookup_bench PRIVATE dbfkeep_tables testkit_base SQLite::SQLite3 benchmark::benchmark_main)
