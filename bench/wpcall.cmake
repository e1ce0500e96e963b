# The macro bridge's field request, cached and asked of a driver in another
# process, beside a bare posted-message round trip between two processes.
add_executable(wpcall_bench ${CMAKE_CURRENT_LIST_DIR}/wpcall_bench.cpp)
target_link_libraries(wpcall_bench PRIVATE wpcall_headers win32 testkit_base benchmark::benchmark)
add_dependencies(wpcall_bench wpcall32 wpcall16 wpcall_driver_child)
