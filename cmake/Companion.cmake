# Helpers shared by every module's CMakeLists.

# companion_test(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>] [TIMEOUT <s>])
# One GoogleTest program; each test case becomes a CTest test with the module's label.
function(companion_test name)
  cmake_parse_arguments(T "" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "companion_test(${name}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(NOT BUILD_TESTING)
    # The target stays for the modules' dependencies on it, but is never built.
    add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} testkit_base)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} testkit GTest::gtest GTest::gmock GTest::gtest_main)
  # Copies of programs that a test makes in other folders find the libraries
  # through the library path.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT}
               ENVIRONMENT "COMPANION_BIN_DIR=${CMAKE_BINARY_DIR}/bin"
               ENVIRONMENT_MODIFICATION "LD_LIBRARY_PATH=path_list_append:${CMAKE_BINARY_DIR}/bin")
endfunction()

# companion_fuzz(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>] [CORPUS <dir>] [RUNS <n>])
# A fuzz target exporting LLVMFuzzerTestOneInput. Under g++ it is linked with a
# replay driver that runs the corpus and a fixed number of seeded mutations of it,
# registered as a CTest test; with clang and COMPANION_LIBFUZZER it is a libFuzzer
# binary whose CTest test runs the corpus once, and scripts/test-all fuzzes it for
# a while. Every target is listed with its corpus in <build>/fuzz_targets.tsv.
option(COMPANION_LIBFUZZER "Build fuzz targets as libFuzzer binaries (clang only)" OFF)
if(COMPANION_LIBFUZZER)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT COMPANION_SANITIZE)
    # Without the address sanitizer a fuzz run finds crashes only, not the bad
    # reads and writes that damaged files lead parsers into.
    message(FATAL_ERROR "COMPANION_LIBFUZZER needs clang and COMPANION_SANITIZE")
  endif()
  # The parsers live in the libraries, not in the targets: instrument everything
  # so that libFuzzer's mutations follow the parsers' own branches.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
function(companion_fuzz name)
  cmake_parse_arguments(F "" "LABEL;CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_LABEL)
    message(FATAL_ERROR "companion_fuzz(${name}) needs a LABEL")
  endif()
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  if(NOT BUILD_TESTING)
    add_executable(${name} EXCLUDE_FROM_ALL ${F_SOURCES})
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    return()
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(COMPANION_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(args -runs=0)
  else()
    target_link_libraries(${name} PRIVATE fuzz_replay)
    set(args --runs=${F_RUNS})
  endif()
  if(F_CORPUS)
    list(APPEND args ${F_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${args})
  set_tests_properties(${name} PROPERTIES LABELS ${F_LABEL} TIMEOUT 300)
  set_property(GLOBAL APPEND PROPERTY COMPANION_FUZZ_TARGETS ${name})
  set_property(TARGET ${name} PROPERTY COMPANION_FUZZ_CORPUS "${F_CORPUS}")
endfunction()

# companion_write_fuzz_list(): after every module, writes <build>/fuzz_targets.tsv,
# one line per fuzz target: its binary, a tab, its corpus folder (may be empty).
function(companion_write_fuzz_list)
  get_property(targets GLOBAL PROPERTY COMPANION_FUZZ_TARGETS)
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(corpus ${target} COMPANION_FUZZ_CORPUS)
    string(APPEND lines "$<TARGET_FILE:${target}>\t${corpus}\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz_targets.tsv CONTENT "${lines}")
endfunction()

# companion_plugin(<name> SOURCES ... [LIBS ...]): a shared object loaded at run time.
function(companion_plugin name)
  cmake_parse_arguments(P "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${P_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden)
  target_link_libraries(${name} PRIVATE ${P_LIBS})
endfunction()
