# The copy through the real window against cp, on an X server and offscreen:
# wall time, where it goes, peak memory (see README.md). It sits beside the
# program, where the window finds its clip.
add_executable(copy_bench ${CMAKE_CURRENT_LIST_DIR}/copy_bench.cpp)
target_link_libraries(copy_bench PRIVATE farvelo_bench_window)
set_target_properties(copy_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(copy_bench farvelo_clip)
