# The driver's shell: status codes, helpers, the file set, the entry points and
# the plug-in. Tests carry the label dbfkeep.
companion_test(dbfkeep_shell_test LABEL dbfkeep
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/status_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/encoding_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/table_layout_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strings_test.cpp
  LIBS dbfkeep_core)
