# The program on the desktop: its command line, files dropped on its window,
# and helpers for the end-to-end tests of the installed tree and the package.
farvelo_add_test(commandline_test SOURCES commandline_test.cpp display_reach_test.cpp LIBS farvelo_commandline farvelo_app farvelo_desktop)
farvelo_add_test(desktop_test GUI SOURCES filedrop_test.cpp appicon_test.cpp LIBS farvelo_app farvelo_szdd_encoder)

# Prints the type Qt's MIME database gives each file named on its command line.
add_executable(mime_type_of support/mime_type_of.cpp)
target_link_libraries(mime_type_of PRIVATE Qt6::Core)
set_target_properties(mime_type_of PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

# A window to drag files from, as a file manager would; it reads the
# target's answer from the X server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(DRAG_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(drag_source support/drag_source.cpp)
target_link_libraries(drag_source PRIVATE Qt6::Widgets PkgConfig::DRAG_XCB farvelo_testsupport)
set_target_properties(drag_source PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)

# The dependency installer, against stand-ins for the package tools.
add_test(NAME install_deps COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_deps_test.sh)
set_tests_properties(install_deps PROPERTIES TIMEOUT 60 ENVIRONMENT "FARVELO_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
