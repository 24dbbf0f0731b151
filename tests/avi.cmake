# The AVI reader, our generated clip and the animation control.
farvelo_add_test(avi_reader_test SOURCES avi_reader_test.cpp LIBS farvelo_avi farvelo_clipwriter)

farvelo_add_test(avi_clip_test SOURCES avi_clip_test.cpp LIBS farvelo_avi)
add_dependencies(avi_clip_test farvelo_clip)

farvelo_add_test(avi_control_test GUI SOURCES avi_control_test.cpp LIBS farvelo_platform farvelo_rt farvelo_clipwriter)
add_dependencies(avi_control_test farvelo_clip)
