# Exchange runs as the stand-in host drives them: receiving contacts with
# their notes and addresses beside saving them directly through strata, the
# initial send beside a sequential scan, changes sends over growing logs, a
# send and receive of changed contacts beside a merge file of them, and
# a CSV import through textimport beside the sqlite3 shell's .import.
add_executable(exchange_bench ${CMAKE_CURRENT_LIST_DIR}/exchange_bench.cpp)
target_link_libraries(exchange_bench PRIVATE standin_host_app testkit_base benchmark::benchmark)
add_dependencies(exchange_bench dbfkeep zelintl textimport)
