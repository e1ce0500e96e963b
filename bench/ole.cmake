# An Invoke round trip to a local server in another process beside a bare Unix
# stream socket round trip; the program is its own server (-Embedding).
add_executable(ole_bench ${CMAKE_CURRENT_LIST_DIR}/ole_bench.cpp)
target_link_libraries(ole_bench PRIVATE ole testkit_base benchmark::benchmark)
