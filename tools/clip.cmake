# The clip writer (also used by tests to make fixtures) and the generator of
# our own animation clip, Farvelo.avi, which is written at build time into the
# folder that holds the executable.
add_library(farvelo_clipwriter STATIC
  ${CMAKE_CURRENT_LIST_DIR}/clip_writer.cpp ${CMAKE_CURRENT_LIST_DIR}/clip_writer.h
)
farvelo_include_root(farvelo_clipwriter)
target_compile_features(farvelo_clipwriter PUBLIC cxx_std_20)

add_executable(make_clip ${CMAKE_CURRENT_LIST_DIR}/make_clip.cpp)
target_link_libraries(make_clip PRIVATE farvelo_clipwriter)

add_custom_command(
  OUTPUT ${PROJECT_BINARY_DIR}/Farvelo.avi
  COMMAND make_clip ${PROJECT_BINARY_DIR}/Farvelo.avi
  DEPENDS make_clip
  COMMENT "Drawing the animation clip Farvelo.avi"
  VERBATIM)
add_custom_target(farvelo_clip ALL DEPENDS ${PROJECT_BINARY_DIR}/Farvelo.avi)
