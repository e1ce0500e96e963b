# The engine's compound index files beside SQLite's indexes: appends with the
# twelve contact tags maintained, a reindex, random seeks, an ordered scan and
# range counts over 100,000 contact-like records.
if(TARGET xbase)
  add_executable(xbase_index_bench ${CMAKE_CURRENT_SOURCE_DIR}/xbase_index_bench.cpp)
  target_link_libraries(xbase_index_bench PRIVATE xbase SQLite::SQLite3 benchmark::benchmark_main)
endif()
