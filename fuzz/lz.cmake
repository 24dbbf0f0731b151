# The SZDD and KWAJ readers: the decoders on their own and behind the LZ calls.
# The KWAJ target's plain expander inflates with zlib itself.
add_subdirectory(${FARVELO_ROOT}/lz lz)
target_compile_options(farvelo_lz PRIVATE ${FARVELO_FUZZ_INSTRUMENT})
farvelo_add_fuzzer(fuzz_szdd SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_szdd.cpp LIBS farvelo_lz)
find_package(ZLIB REQUIRED)
farvelo_add_fuzzer(fuzz_kwaj SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_kwaj.cpp LIBS farvelo_lz ZLIB::ZLIB)
