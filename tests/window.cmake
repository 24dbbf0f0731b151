farvelo_add_test(runtime_test SOURCES runtime_test.cpp files_test.cpp LIBS farvelo_platform)
farvelo_add_test(window_test GUI SOURCES window_test.cpp LIBS farvelo_app)
