# The expansion through the real window against 7-Zip and msexpand, on an X
# server and offscreen (see README.md). It sits beside the program, where the
# window finds its clip.
add_executable(expand_bench ${CMAKE_CURRENT_LIST_DIR}/expand_bench.cpp)
target_link_libraries(expand_bench PRIVATE farvelo_bench_window farvelo_sys farvelo_szdd_encoder)
set_target_properties(expand_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
add_dependencies(expand_bench farvelo_clip)
