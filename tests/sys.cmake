# The system services (sys/): what is at a path, for every kind of path;
# the landing of a destination, the full writes, the threads and the bound;
# the copy engine's spans, holes, refusals and faults.
farvelo_add_test(sys_tests SOURCES sys_path_test.cpp sys_landing_test.cpp sys_copy_engine_test.cpp
                 LIBS farvelo_sys)
