# The program on the Wayland desktops' own compositors (GNOME's, KDE's):
# one script each, end-to-end tests as those of e2e/ are; a compositor
# missing on the machine skips its test.
farvelo_add_scripts(${CMAKE_CURRENT_SOURCE_DIR}/wayland/*_wayland.sh 180)

farvelo_add_test(display_choice_test SOURCES display_choice_test.cpp LIBS farvelo_launch farvelo_desktop)
