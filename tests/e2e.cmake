# End-to-end tests: shell scripts that run the real program under Xvfb.
farvelo_add_scripts(${CMAKE_CURRENT_SOURCE_DIR}/e2e/*_e2e.sh 120)
