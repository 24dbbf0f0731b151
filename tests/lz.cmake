# The SZDD reader (lz/) and the szdd_encode tool. The encoder test
# runs the tool, so it is built first.
farvelo_add_test(lz_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lz_roundtrip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lz_streams_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lz_handles_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lz_encoder_test.cpp
  LIBS farvelo_lz farvelo_sys farvelo_szdd_encoder)
add_dependencies(lz_tests szdd_encode)
