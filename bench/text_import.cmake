# The delimited-text filter: 100,000 rows imported into a database beside the
# session's bulk add of the same records; and the parse alone beside a memchr
# scan of the same bytes and Python's csv module over the same file.
add_executable(text_import_bench ${CMAKE_CURRENT_LIST_DIR}/text_import_bench.cpp)
target_link_libraries(text_import_bench PRIVATE standin_host_app testkit_base benchmark::benchmark)
add_dependencies(text_import_bench dbfkeep zelintl textimport)
