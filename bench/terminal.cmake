# terminal_bench: the expansion from the terminal (farvelo -x) against 7-Zip
# and msexpand, as whole processes (see README.md). It runs the program
# built beside it.
add_executable(terminal_bench ${CMAKE_CURRENT_LIST_DIR}/terminal_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/processes.cpp)
farvelo_include_root(terminal_bench)
target_link_libraries(terminal_bench PRIVATE farvelo_szdd_encoder farvelo_kwaj_encoder farvelo_private_display)
add_dependencies(terminal_bench farvelo)
