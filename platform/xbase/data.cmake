# Tests of the data-file half of the engine: layout, records, images, locks.
companion_test(xbase_data_test LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_file_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/data_lock_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/data_map_test.cpp
  LIBS xbase)

# Child program for the tests between processes: opens a data file and takes
# or releases locks, appends and edits on command.
add_executable(xbase_child ${CMAKE_CURRENT_SOURCE_DIR}/xbase_child.cpp)
target_link_libraries(xbase_child PRIVATE xbase testkit_child)
add_dependencies(xbase_data_test xbase_child)

companion_fuzz(xbase_data_open_fuzz LABEL xbase
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/data_open_fuzz.cpp
  LIBS xbase
  CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/data_open
  RUNS 20000)
