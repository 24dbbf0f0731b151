# The expansion from the terminal: the names restored from the headers, and
# the real program run as a user runs it (farvelo -x), checked against 7-Zip
# for SZDD and libmspack for KWAJ, and against the window's own expansion.
farvelo_add_test(terminal_names_test
  SOURCES terminal_names_test.cpp terminal_options_test.cpp terminal_messages_test.cpp
  LIBS farvelo_terminal farvelo_sys)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TERMINAL_MSPACK REQUIRED IMPORTED_TARGET libmspack)
farvelo_add_test(terminal_expand_test SOURCES terminal_expand_test.cpp terminal_completion_test.cpp
  LIBS farvelo_terminal farvelo_szdd_encoder farvelo_kwaj_encoder PkgConfig::TERMINAL_MSPACK util)
# The real program, and its bash completion as the build writes it.
add_dependencies(terminal_expand_test farvelo farvelo_data)
farvelo_add_test(terminal_window_test GUI SOURCES terminal_window_test.cpp
  LIBS farvelo_app farvelo_szdd_encoder farvelo_kwaj_encoder)
add_dependencies(terminal_window_test farvelo)
