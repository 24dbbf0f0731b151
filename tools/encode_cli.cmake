# The command line that szdd_encode and kwaj_encode share.
add_library(farvelo_encode_cli STATIC ${CMAKE_CURRENT_LIST_DIR}/encode_cli.cpp)
target_include_directories(farvelo_encode_cli PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_features(farvelo_encode_cli PUBLIC cxx_std_20)
