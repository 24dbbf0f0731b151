# The program's start: the terminal's modes and the command line's answers
# load no toolkit library; the window's library beside the executable.
farvelo_add_test(launcher_test SOURCES launcher_test.cpp LIBS farvelo_szdd_encoder)
add_dependencies(launcher_test farvelo)
