# The percentage bar and the block copy, on the real window.
farvelo_add_test(progress_test GUI SOURCES progress_test.cpp LIBS farvelo_app)
farvelo_add_test(copy_test GUI SOURCES copy_test.cpp LIBS farvelo_app)
