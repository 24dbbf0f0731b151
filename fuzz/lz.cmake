# The SZDD and KWAJ readers: the decoders on their own and behind the LZ calls.
# The KWAJ plain expander inflates with zlib itself.
add_subdirectory(${FARVELO_ROOT}/lz lz)
target_compile_options(farvelo_lz PRIVATE ${FARVELO_FUZZ_INSTRUMENT})
# The plain expanders they are held against, checked but not traced for
# coverage (lz_reference.h).
find_package(ZLIB REQUIRED)
add_library(fuzz_lz_reference STATIC ${CMAKE_CURRENT_LIST_DIR}/lz_reference.cpp)
target_include_directories(fuzz_lz_reference PRIVATE ${FARVELO_ROOT})
target_link_libraries(fuzz_lz_reference PUBLIC farvelo_lz PRIVATE ZLIB::ZLIB)
farvelo_add_fuzzer(fuzz_szdd SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_szdd.cpp LIBS fuzz_lz_reference)
farvelo_add_fuzzer(fuzz_kwaj SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_kwaj.cpp LIBS fuzz_lz_reference)
# The same readers in memory, one expansion per input, for long campaigns.
farvelo_add_fuzzer(fuzz_szdd_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_szdd_memory.cpp LIBS fuzz_lz_reference)
farvelo_add_fuzzer(fuzz_kwaj_memory SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_kwaj_memory.cpp LIBS fuzz_lz_reference)
