# The program on the Wayland desktops' own compositors (GNOME's, KDE's):
# one script each, end-to-end tests as those of e2e/ are; a compositor
# missing on the machine skips its test.
farvelo_add_scripts(${CMAKE_CURRENT_SOURCE_DIR}/wayland/*_wayland.sh 180)

farvelo_add_test(display_choice_test SOURCES display_choice_test.cpp LIBS farvelo_launch farvelo_desktop)

# Prints what a compositor answers to the question asked before the toolkit
# starts (compositor_answer_wayland.sh asks the real compositors).
add_executable(compositor_answer support/compositor_answer.cpp)
target_link_libraries(compositor_answer PRIVATE farvelo_desktop)
set_target_properties(compositor_answer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
