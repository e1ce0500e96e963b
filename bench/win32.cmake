# The Win32 layer's costs beside the bare POSIX calls they are built on.
add_executable(win32_bench ${CMAKE_CURRENT_LIST_DIR}/win32_bench.cpp)
target_link_libraries(win32_bench PRIVATE win32 benchmark::benchmark_main)
