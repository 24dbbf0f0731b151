# The command line that szdd_encode and kwaj_encode share.
add_library(farvelo_encode_cli STATIC
  ${CMAKE_CURRENT_LIST_DIR}/encode_cli.cpp ${CMAKE_CURRENT_LIST_DIR}/encode_cli.h
)
farvelo_include_root(farvelo_encode_cli)
target_compile_features(farvelo_encode_cli PUBLIC cxx_std_20)
