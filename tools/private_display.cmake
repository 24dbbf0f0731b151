# The private X server that the tests and the benchmarks on a real display
# start.
add_library(farvelo_private_display STATIC
  ${CMAKE_CURRENT_LIST_DIR}/private_display.cpp ${CMAKE_CURRENT_LIST_DIR}/private_display.h
)
farvelo_include_root(farvelo_private_display)
target_compile_features(farvelo_private_display PUBLIC cxx_std_20)
