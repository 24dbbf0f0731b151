# start_bench: the time from starting the program to its window on the X
# server, against bare_window, the least Qt 6 Widgets program that shows a
# window of the same size (see README.md). Both sit beside terminal_bench;
# the program is the one built beside them.
add_executable(bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bare_window PRIVATE Qt6::Widgets)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(start_bench ${CMAKE_CURRENT_LIST_DIR}/start_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/processes.cpp)
farvelo_include_root(start_bench)
target_link_libraries(start_bench PRIVATE farvelo_private_display PkgConfig::XCB)
add_dependencies(start_bench farvelo bare_window farvelo_clip)
