# Schemas, field and index definitions and the definition file: tests and a
# fuzz target that loads damaged definition files. Label dbfkeep.
companion_test(dbfkeep_schema_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/schema_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/definition_file_test.cpp
  LIBS dbfkeep_store)

companion_fuzz(dbfkeep_definition_file_fuzz LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/definition_file_fuzz.cpp
  LIBS dbfkeep_store
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/definition_file_corpus
  RUNS 20000)
