# The system services (sys/): what is at a path, for every kind of path.
farvelo_add_test(sys_tests SOURCES sys_path_test.cpp LIBS farvelo_sys)
