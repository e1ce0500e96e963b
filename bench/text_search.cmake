# The text search beside grep: a word searched over 100,000 contacts and
# their notes (whose text lives in the blob store), and `grep -c` over the
# same data files in the same run.
add_executable(text_search_bench ${CMAKE_CURRENT_LIST_DIR}/text_search_bench.cpp)
target_link_libraries(text_search_bench PRIVATE dbfkeep_driver testkit_base standin_host_lib benchmark::benchmark_main)
