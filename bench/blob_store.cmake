# The blob store beside plain file writes and reads of the same bytes: 100,000
# values from 100 bytes to 40 KB appended, then read back by id.
add_executable(blob_store_bench ${CMAKE_CURRENT_LIST_DIR}/blob_store_bench.cpp)
target_link_libraries(blob_store_bench PRIVATE dbfkeep_store testkit_base benchmark::benchmark_main)
