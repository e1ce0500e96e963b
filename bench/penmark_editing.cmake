# The word processor's Replace All beside a std::string replace-all of the
# same bytes.
add_executable(penmark_editing_bench ${CMAKE_CURRENT_LIST_DIR}/penmark_editing_bench.cpp)
target_link_libraries(penmark_editing_bench PRIVATE penmark_engine testkit_base benchmark::benchmark_main)
