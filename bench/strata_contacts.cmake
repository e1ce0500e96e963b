# Contacts through strata's record and list classes on the real driver (inserts
# with the change log off and on, a full walk of the list cursor, paging a
# sorted list) beside SQLite doing the same rows in the same run.
add_executable(strata_contacts_bench ${CMAKE_CURRENT_LIST_DIR}/strata_contacts_bench.cpp)
target_link_libraries(strata_contacts_bench PRIVATE strata testkit_base SQLite::SQLite3 benchmark::benchmark_main)
add_dependencies(strata_contacts_bench dbfkeep zelintl)
