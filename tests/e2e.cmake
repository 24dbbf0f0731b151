# End-to-end tests: shell scripts that run the real program under Xvfb.
file(GLOB e2e_scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*_e2e.sh)
foreach(script IN LISTS e2e_scripts)
  get_filename_component(name ${script} NAME_WE)
  add_test(NAME e2e.${name} COMMAND bash ${script})
  set_tests_properties(e2e.${name} PROPERTIES
    TIMEOUT 120
    SKIP_RETURN_CODE 77
    ENVIRONMENT "FARVELO_BIN=$<TARGET_FILE:farvelo>;ARTIFACTS=${CMAKE_CURRENT_BINARY_DIR}/artifacts;FARVELO_SOURCE_DIR=${PROJECT_SOURCE_DIR};FARVELO_BUILD_DIR=${PROJECT_BINARY_DIR}")
endforeach()
