# Tests of the index half of the engine: expressions, collation, the sort
# object, compound index files and their upkeep, between processes too.
companion_test(xbase_index_test LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/index_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/expr_test.cpp
  LIBS xbase)
