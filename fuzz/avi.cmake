# Fuzzing the AVI reader. The reader is built here with the fuzzer's
# coverage instrumentation and the address and undefined-behaviour checks.
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../platform/avi avi)
# Its headers are included as "platform/avi/...", from the repository root.
target_include_directories(farvelo_avi PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_options(farvelo_avi PRIVATE -fsanitize=fuzzer-no-link,address,undefined)

add_executable(fuzz_avi ${CMAKE_CURRENT_LIST_DIR}/fuzz_avi.cpp)
target_link_libraries(fuzz_avi PRIVATE farvelo_avi)
target_compile_options(fuzz_avi PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_options(fuzz_avi PRIVATE -fsanitize=fuzzer,address,undefined)

# Seeds: small clips of every kind the reader decodes, drawn by our clip
# generator, in seeds/avi of this build folder.
add_executable(fuzz_avi_seeds ${CMAKE_CURRENT_LIST_DIR}/../tools/make_clip.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/../tools/clip_writer.cpp)
target_include_directories(fuzz_avi_seeds PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
target_compile_features(fuzz_avi_seeds PRIVATE cxx_std_20)
set(FUZZ_AVI_SEEDS ${CMAKE_BINARY_DIR}/seeds/avi)
add_custom_command(
  OUTPUT ${FUZZ_AVI_SEEDS}/rle8.avi
  COMMAND ${CMAKE_COMMAND} -E make_directory ${FUZZ_AVI_SEEDS}
  COMMAND fuzz_avi_seeds --seeds ${FUZZ_AVI_SEEDS}
  DEPENDS fuzz_avi_seeds
  VERBATIM)
add_custom_target(fuzz_avi_corpus ALL DEPENDS ${FUZZ_AVI_SEEDS}/rle8.avi)
