# The driver's shell: the entry points and the plug-in. Tests carry the label
# dbfkeep.
companion_plugin(dbfkeep SOURCES ${CMAKE_CURRENT_LIST_DIR}/plugin_exports.cpp LIBS dbfkeep_driver)

# Holds files open as another process with the database open does.
add_executable(dbfkeep_shell_child ${CMAKE_CURRENT_LIST_DIR}/shell_child.cpp)
target_link_libraries(dbfkeep_shell_child PRIVATE testkit_child win32)

companion_test(dbfkeep_entry_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/entry_points_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shell_plugin_test.cpp
  LIBS dbfkeep_driver)
add_dependencies(dbfkeep_entry_test dbfkeep_shell_child dbfkeep)

companion_fuzz(dbfkeep_shell_fuzz LABEL dbfkeep
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/shell_fuzz.cpp
  LIBS dbfkeep_driver
  CORPUS ${CMAKE_CURRENT_LIST_DIR}/shell_corpus
  RUNS 20000)
