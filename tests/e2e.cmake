# End-to-end tests: shell scripts that run the real program under Xvfb.
farvelo_add_scripts(${CMAKE_CURRENT_SOURCE_DIR}/e2e/*_e2e.sh 120)

# Notes the program's changes to its environment (environment_e2e.sh).
add_library(environment_watch MODULE support/environment_watch.cpp)
target_link_libraries(environment_watch PRIVATE ${CMAKE_DL_LIBS})
set_target_properties(environment_watch PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
