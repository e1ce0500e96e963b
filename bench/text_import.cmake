# The delimited-text filter beside a memchr scan of the same bytes and
# Python's csv module over the same file: a 200 MB, 1,000,000-line CSV.
add_executable(text_import_bench ${CMAKE_CURRENT_LIST_DIR}/text_import_bench.cpp)
target_link_libraries(text_import_bench PRIVATE exchange testkit_base benchmark::benchmark_main)
add_dependencies(text_import_bench textimport)
