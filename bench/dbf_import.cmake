# The dBASE filter: 100,000 records with memos imported into a database beside
# the session's bulk add of the same records; and the read alone beside a byte
# sum of the mapped table of 1,000,000 records.
add_executable(dbf_import_bench ${CMAKE_CURRENT_LIST_DIR}/dbf_import_bench.cpp)
target_link_libraries(dbf_import_bench PRIVATE standin_host_app testkit_base benchmark::benchmark)
add_dependencies(dbf_import_bench dbfkeep zelintl dbfimport)
