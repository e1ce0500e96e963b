# A whole-set activity cursor over one year with 1,000 daily series (365,000
# occurrence records) through strata on the real driver, beside the same
# expansion done with plain recurrence calls into a vector (the floor).
add_executable(activity_series_bench ${CMAKE_CURRENT_LIST_DIR}/activity_series_bench.cpp)
target_link_libraries(activity_series_bench PRIVATE strata testkit_base benchmark::benchmark_main)
add_dependencies(activity_series_bench dbfkeep)
