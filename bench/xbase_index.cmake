# The engine's compound index files beside SQLite's indexes: appends with the
# twelve contact tags maintained, a reindex, random seeks, an ordered scan and
# range counts over 100,000 contact-like records.
add_executable(xbase_index_bench ${CMAKE_CURRENT_LIST_DIR}/xbase_index_bench.cpp)
target_link_libraries(xbase_index_bench PRIVATE xbase testkit_base SQLite::SQLite3 benchmark::benchmark_main)
