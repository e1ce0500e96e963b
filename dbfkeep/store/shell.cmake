# The store's small services: status codes, encodings, the table layouts,
# collation, helpers and the string table. Tests carry the label dbfkeep.
companion_test(dbfkeep_shell_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/status_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoding_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/table_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/table_layout_engine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/collation_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/helpers_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strings_test.cpp
  LIBS dbfkeep_store)
