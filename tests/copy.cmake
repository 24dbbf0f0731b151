# The percentage bar and the block copy, on the real window.
farvelo_add_test(progress_test GUI SOURCES progress_test.cpp LIBS farvelo_app farvelo_progress)
# The landing of a destination, over the three writers (the copy, the
# window's expansion, the terminal's, which it runs).
farvelo_add_test(copy_test GUI SOURCES copy_test.cpp landing_test.cpp
  LIBS farvelo_app farvelo_platform farvelo_rt farvelo_sys farvelo_terminal farvelo_szdd_encoder)
add_dependencies(copy_test farvelo)

# On a private X server, so that a click is real input held back by the loop.
add_executable(copy_x11_test copy_x11_test.cpp)
target_link_libraries(copy_x11_test PRIVATE farvelo_app farvelo_private_display farvelo_testsupport Qt6::Test GTest::gtest
                      GTest::gtest_main)
add_dependencies(copy_x11_test farvelo_test_clip)
gtest_discover_tests(copy_x11_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
