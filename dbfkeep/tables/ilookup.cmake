# The index lookup and the lookup result cache. The random-moves case fills
# 10,000 contacts first, which under the clang sanitizers takes over the
# default two minutes. The query lookup's child program plays the other user.
companion_test(dbfkeep_ilookup_test LABEL dbfkeep TIMEOUT 300
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/index_lookup_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lookup_cache_test.cpp
  LIBS dbfkeep_tables testkit)
add_dependencies(dbfkeep_ilookup_test qlookup_child)
