# The word processor's layout beside Pango: 1,000 mixed pages laid out with
# the Cairo/Pango metrics against Pango breaking the same paragraphs at the
# same width, and a keystroke at the top of a 500-page document against
# laying its first page out whole.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PENMARK_BENCH_PANGO REQUIRED IMPORTED_TARGET pangocairo)
add_executable(penmark_layout_bench ${CMAKE_CURRENT_LIST_DIR}/penmark_layout_bench.cpp)
target_link_libraries(penmark_layout_bench PRIVATE penmark_engine PkgConfig::PENMARK_BENCH_PANGO
  benchmark::benchmark_main)
