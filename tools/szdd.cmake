# The SZDD encoder and sample data: a library that the tests and the benchmark
# link to make their fixtures, and the szdd_encode tool around it.
add_library(farvelo_szdd_encoder STATIC
  ${CMAKE_CURRENT_LIST_DIR}/lz_matcher.cpp ${CMAKE_CURRENT_LIST_DIR}/lz_matcher.h
  ${CMAKE_CURRENT_LIST_DIR}/szdd_encoder.cpp ${CMAKE_CURRENT_LIST_DIR}/szdd_encoder.h
  ${CMAKE_CURRENT_LIST_DIR}/szdd_sample.cpp ${CMAKE_CURRENT_LIST_DIR}/szdd_sample.h
)
farvelo_include_root(farvelo_szdd_encoder)
target_link_libraries(farvelo_szdd_encoder PUBLIC farvelo_lz)

add_executable(szdd_encode ${CMAKE_CURRENT_LIST_DIR}/szdd_encode.cpp)
target_link_libraries(szdd_encode PRIVATE farvelo_szdd_encoder farvelo_encode_cli)
set_target_properties(szdd_encode PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tools)
