# The word processor's page drawing beside Pango: a full page of mixed text
# drawn to the recording canvas and to a Cairo image surface, against Pango
# drawing the same runs on an image surface directly.
find_package(PkgConfig REQUIRED)
pkg_check_modules(PENMARK_DRAW_BENCH_PANGO REQUIRED IMPORTED_TARGET pangocairo)
add_executable(penmark_draw_bench ${CMAKE_CURRENT_LIST_DIR}/penmark_draw_bench.cpp)
target_link_libraries(penmark_draw_bench PRIVATE penmark_engine PkgConfig::PENMARK_DRAW_BENCH_PANGO
  benchmark::benchmark_main)
