farvelo_add_test(runtime_test SOURCES runtime_test.cpp files_test.cpp LIBS farvelo_rt)
farvelo_add_test(window_test GUI SOURCES window_test.cpp LIBS farvelo_app farvelo_progress farvelo_szdd_encoder)
# The buttons' pictures as drawn, to hold the window's against.
target_compile_definitions(window_test PRIVATE FARVELO_ICON_SOURCES="${PROJECT_SOURCE_DIR}/app/icons")

# The window under a dark palette at twice the scale, on a private X display
# whose platform theme asks for icons on dialog buttons.
add_executable(window_theme_test window_theme_test.cpp)
target_link_libraries(window_theme_test PRIVATE farvelo_app farvelo_progress farvelo_gui_testmain)
add_dependencies(window_theme_test farvelo_test_clip)
target_compile_definitions(window_theme_test PRIVATE FARVELO_BUILD_DIR="${PROJECT_BINARY_DIR}"
  FARVELO_ICON_SOURCES="${PROJECT_SOURCE_DIR}/app/icons")
add_test(NAME window_theme_test
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/support/on_xvfb.sh $<TARGET_FILE:window_theme_test>)
set_tests_properties(window_theme_test PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_SCALE_FACTOR=2")
farvelo_add_test(held_input_test GUI SOURCES held_input_test.cpp LIBS farvelo_platform)

# The window placed again when the window manager changes its frame after the
# show, on a private X server where the test plays the window manager.
find_package(PkgConfig REQUIRED)
pkg_check_modules(REFRAME_XCB REQUIRED IMPORTED_TARGET xcb)
add_executable(reframe_x11_test reframe_x11_test.cpp)
target_link_libraries(reframe_x11_test PRIVATE farvelo_platform farvelo_private_display farvelo_testsupport
                      PkgConfig::REFRAME_XCB Qt6::Test GTest::gtest GTest::gtest_main)
gtest_discover_tests(reframe_x11_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
farvelo_add_test(close_requests_test GUI SOURCES close_requests_test.cpp LIBS farvelo_desktop)

# Every glyph of the fixed controls whole under each common style, at each
# common scale.
add_executable(style_test style_test.cpp)
target_link_libraries(style_test PRIVATE farvelo_app farvelo_platform farvelo_progress farvelo_gui_testmain)
add_dependencies(style_test farvelo_test_clip)
target_compile_definitions(style_test PRIVATE FARVELO_BUILD_DIR="${PROJECT_BINARY_DIR}")
foreach(scale 1 1.5 2)
  add_test(NAME style_test.${scale}x COMMAND style_test)
  set_tests_properties(style_test.${scale}x PROPERTIES TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QT_SCALE_FACTOR=${scale}")
endforeach()

# Our own title bars, where a Wayland compositor draws none.
farvelo_add_test(own_frame_test GUI SOURCES own_frame_test.cpp LIBS farvelo_app farvelo_platform)
