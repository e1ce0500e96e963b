# The dBASE filter beside a byte sum of the mapped table: 1,000,000 records
# of 20 columns.
add_executable(dbf_import_bench ${CMAKE_CURRENT_LIST_DIR}/dbf_import_bench.cpp)
target_link_libraries(dbf_import_bench PRIVATE exchange testkit_base benchmark::benchmark_main)
add_dependencies(dbf_import_bench dbfimport)
