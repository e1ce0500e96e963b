# The word processor's text engine beside a std::string with a sorted run
# vector: typing into documents of three sizes, bold over random ranges.
add_executable(penmark_engine_bench ${CMAKE_CURRENT_LIST_DIR}/penmark_engine_bench.cpp)
target_link_libraries(penmark_engine_bench PRIVATE penmark_engine testkit_base benchmark::benchmark_main)
