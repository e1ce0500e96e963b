# The database object: create, open and close, and its state and service
# operations; tests with a second real process on the same files. Label dbfkeep.
add_executable(database_child ${CMAKE_CURRENT_LIST_DIR}/database_child.cpp)
target_link_libraries(database_child PRIVATE dbfkeep_driver testkit testkit_child)

companion_test(dbfkeep_database_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/database_test.cpp
  LIBS dbfkeep_driver standin_host_lib testkit_base
  TIMEOUT 300)
add_dependencies(dbfkeep_database_test database_child)

# Journals another process planted beside a table (paths outside the folder,
# the files of the folder it was copied from, failed checks), planted by the
# engine's journal child. Label dbfkeep.
companion_test(dbfkeep_journal_damage_test LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/journal_damage_test.cpp
  LIBS dbfkeep_driver standin_host_lib)
add_dependencies(dbfkeep_journal_damage_test xbase_journal_child)

# A whole database folder with one file mutated, opened and walked.
companion_fuzz(dbfkeep_folder_fuzz LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/folder_fuzz.cpp
  LIBS dbfkeep_driver standin_host_lib testkit_base
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/folder_corpus
  RUNS 500)
