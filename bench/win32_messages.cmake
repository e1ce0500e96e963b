# A posted message's round trip between two processes beside a bare Unix
# datagram round trip.
add_executable(win32_messages_bench ${CMAKE_CURRENT_LIST_DIR}/win32_messages_bench.cpp)
target_link_libraries(win32_messages_bench PRIVATE win32 testkit_base benchmark::benchmark)
