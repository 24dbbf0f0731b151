# bench_lz: our SZDD reader against libmspack, 7-Zip and msexpand on files
# made by Debian's mscompress, and our KWAJ reader against libmspack and zlib
# on files made by our encoder (see lz_bench.cpp). libmspack is reached
# through a small driver of its public interface.
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(MSPACK REQUIRED IMPORTED_TARGET libmspack)
add_executable(bench_lz
  ${CMAKE_CURRENT_LIST_DIR}/lz_bench.cpp
  ${CMAKE_CURRENT_LIST_DIR}/lz_mspack_driver.cpp
)
farvelo_include_root(bench_lz)
target_link_libraries(bench_lz PRIVATE farvelo_lz farvelo_szdd_encoder farvelo_kwaj_encoder benchmark::benchmark
                                       PkgConfig::MSPACK ZLIB::ZLIB)
target_compile_definitions(bench_lz PRIVATE FARVELO_LZ_BENCH_DATA="${PROJECT_BINARY_DIR}/bench/lz-data")
