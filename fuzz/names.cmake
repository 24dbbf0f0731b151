# The terminal's restored names: what a header stores never names a file
# outside the destination folder.
add_subdirectory(${FARVELO_ROOT}/terminal terminal)
target_compile_options(farvelo_terminal PRIVATE ${FARVELO_FUZZ_INSTRUMENT})
farvelo_add_fuzzer(fuzz_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_names.cpp LIBS farvelo_terminal)
