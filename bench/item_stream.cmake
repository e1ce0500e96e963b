# The item stream's writer and decoder beside memcpy of the same bytes:
# 1,000,000 mixed items encoded and decoded.
add_executable(item_stream_bench ${CMAKE_CURRENT_LIST_DIR}/item_stream_bench.cpp)
target_link_libraries(item_stream_bench PRIVATE exchange benchmark::benchmark_main)
