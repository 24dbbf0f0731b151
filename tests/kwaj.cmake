# The KWAJ reader (lz/) and the kwaj_encode tool, held against the
# input, the plain reference expander and libmspack's KWAJ expander (linked
# through pkg-config, as bench/lz.cmake does). The round-trip test runs the
# tool, so it is built first.
find_package(PkgConfig REQUIRED)
pkg_check_modules(MSPACK REQUIRED IMPORTED_TARGET libmspack)
find_package(ZLIB REQUIRED)
farvelo_add_test(kwaj_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/kwaj_roundtrip_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kwaj_header_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/kwaj_damaged_test.cpp
  LIBS farvelo_lz farvelo_kwaj_encoder PkgConfig::MSPACK ZLIB::ZLIB)
add_dependencies(kwaj_tests kwaj_encode)

# One KWAJ file of each method expanded through the real window.
farvelo_add_test(expand_kwaj_test GUI SOURCES ${CMAKE_CURRENT_LIST_DIR}/expand_kwaj_test.cpp
  LIBS farvelo_app farvelo_kwaj_encoder)
