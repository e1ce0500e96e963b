# The word processor's native format beside plain file I/O: saving and loading
# a 10 MB document against writing and reading the same number of bytes.
add_executable(penmark_native_bench ${CMAKE_CURRENT_LIST_DIR}/penmark_native_bench.cpp)
target_link_libraries(penmark_native_bench PRIVATE penmark_engine testkit_base benchmark::benchmark_main)
