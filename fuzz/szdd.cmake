# The SZDD reader: the decoder on its own and behind the LZ calls.
add_subdirectory(${FARVELO_ROOT}/platform/lz lz)
target_compile_options(farvelo_lz PRIVATE ${FARVELO_FUZZ_INSTRUMENT})
farvelo_add_fuzzer(fuzz_szdd SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_szdd.cpp LIBS farvelo_lz)
