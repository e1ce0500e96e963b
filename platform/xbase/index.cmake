# Tests of the index half of the engine: expressions, collation, the sort
# object, compound index files and their upkeep, between processes too.
companion_test(xbase_index_test LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/index_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/expr_test.cpp
  LIBS xbase)

# Child program for the tests between processes.
add_executable(xbase_index_child ${CMAKE_CURRENT_SOURCE_DIR}/index_child.cpp)
target_link_libraries(xbase_index_child PRIVATE xbase testkit_child)

companion_test(xbase_index_data_test LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/index_data_test.cpp
  LIBS xbase)
add_dependencies(xbase_index_data_test xbase_index_child)

companion_fuzz(xbase_expr_parse_fuzz LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/expr_parse_fuzz.cpp
  LIBS xbase
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/expr_parse
  RUNS 20000)

companion_fuzz(xbase_index_open_fuzz LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/index_open_fuzz.cpp
  LIBS xbase
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/index_open
  RUNS 5000)

# The on-disk layout against other tools' files and readers.
companion_test(xbase_index_format_test LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/index_format_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/index_damage_test.cpp
  LIBS xbase)
