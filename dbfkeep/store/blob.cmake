# The blob store and the keyed values: tests with real child processes on real
# files, and a fuzz target that opens and reads damaged stores. Label dbfkeep.
add_executable(blob_child ${CMAKE_CURRENT_LIST_DIR}/blob_child.cpp)
target_link_libraries(blob_child PRIVATE dbfkeep_store testkit_child)

companion_test(dbfkeep_blob_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/blob_store_damage_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_store_failed_write_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_store_ids_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_store_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_store_sharing_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/blob_store_streams_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/keyed_values_test.cpp
  LIBS dbfkeep_store
  TIMEOUT 300)
add_dependencies(dbfkeep_blob_test blob_child)

companion_fuzz(dbfkeep_blob_fuzz LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/blob_fuzz.cpp
  LIBS dbfkeep_store
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/blob_corpus
  RUNS 5000)
