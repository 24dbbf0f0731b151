# The AVI reader, built with the fuzzer's coverage and the address and
# undefined-behaviour checks.
add_subdirectory(${FARVELO_ROOT}/avi avi)
target_compile_options(farvelo_avi PRIVATE ${FARVELO_FUZZ_INSTRUMENT})
farvelo_add_fuzzer(fuzz_avi SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_avi.cpp LIBS farvelo_avi)

# Seeds: small clips of every kind the reader decodes, drawn by our clip
# generator into seeds/avi of the build folder, where run.sh looks.
add_executable(fuzz_avi_seeds ${FARVELO_ROOT}/tools/make_clip.cpp ${FARVELO_ROOT}/tools/clip_writer.cpp)
target_include_directories(fuzz_avi_seeds PRIVATE ${FARVELO_ROOT})
set(fuzz_avi_seed_dir ${CMAKE_BINARY_DIR}/seeds/avi)
add_custom_command(
  OUTPUT ${fuzz_avi_seed_dir}/rle8.avi
  COMMAND ${CMAKE_COMMAND} -E make_directory ${fuzz_avi_seed_dir}
  COMMAND fuzz_avi_seeds --seeds ${fuzz_avi_seed_dir}
  DEPENDS fuzz_avi_seeds
  VERBATIM)
add_custom_target(fuzz_avi_corpus ALL DEPENDS ${fuzz_avi_seed_dir}/rle8.avi)
