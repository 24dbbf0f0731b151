# The program on the Wayland desktops' own compositors (GNOME's, KDE's):
# one script each, end-to-end tests as those of e2e/ are; a compositor
# missing on the machine skips its test.
file(GLOB wayland_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/wayland/*_wayland.sh)
foreach(script IN LISTS wayland_scripts)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e.${name} COMMAND bash ${script})
  set_tests_properties(e2e.${name} PROPERTIES
    TIMEOUT 180
    SKIP_RETURN_CODE 77
    ENVIRONMENT "FARVELO_BIN=$<TARGET_FILE:farvelo>;ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/artifacts;FARVELO_SOURCE_DIR=${PROJECT_SOURCE_DIR};FARVELO_BUILD_DIR=${PROJECT_BINARY_DIR}")
endforeach()

farvelo_add_test(display_choice_test SOURCES display_choice_test.cpp LIBS farvelo_platform)
