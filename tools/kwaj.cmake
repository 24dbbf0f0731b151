# The KWAJ encoder: a library that the tests, the fuzzer's seeds and the
# benchmark link to make their files, and the kwaj_encode tool around it.
find_package(ZLIB REQUIRED)
add_library(farvelo_kwaj_encoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/kwaj_encoder.cpp ${CMAKE_CURRENT_LIST_DIR}/kwaj_encoder.h
)
farvelo_include_root(farvelo_kwaj_encoder)
target_link_libraries(farvelo_kwaj_encoder PUBLIC farvelo_lz farvelo_szdd_encoder PRIVATE ZLIB::ZLIB)

add_executable(kwaj_encode ${CMAKE_CURRENT_LIST_DIR}/kwaj_encode.cpp)
target_link_libraries(kwaj_encode PRIVATE farvelo_kwaj_encoder farvelo_encode_cli)
set_target_properties(kwaj_encode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
