# The engine's data files beside SQLite: appends, a scan in record order and
# random updates of a 600-byte contact-like record.
add_executable(xbase_data_bench ${CMAKE_CURRENT_LIST_DIR}/xbase_data_bench.cpp)
target_link_libraries(xbase_data_bench PRIVATE xbase testkit_base SQLite::SQLite3 benchmark::benchmark_main)
