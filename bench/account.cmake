# What the window benchmarks share: the window doing one job in this process
# or in a fresh one on an X server, and the account of where a job's time
# goes. The account's timers are wrappers that the linker puts around the
# program's own calls in the benchmark executables only (--wrap), and the X
# connection's waits, which the executables export so that they come first;
# the program itself is built without any of it.
add_library(farvelo_bench_window OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/figures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/job_account.cpp
  ${CMAKE_CURRENT_LIST_DIR}/processes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_run.cpp
)
farvelo_include_root(farvelo_bench_window)
target_link_libraries(farvelo_bench_window PUBLIC farvelo_app farvelo_private_display ${CMAKE_DL_LIBS})
set(farvelo_bench_wrapped
  _ZN2lz6LZReadEiPci                                                 # lz::LZRead
  _ZN2lz7_lwriteEiPKcj                                               # lz::_lwrite
  _ZN7General12DrawProgressERN8platform10PictureBoxEfSt8optionalIiE  # General::DrawProgress
  _ZN16QCoreApplication13processEventsE6QFlagsIN10QEventLoop17ProcessEventsFlagEE
  _ZNSt18condition_variable4waitERSt11unique_lockISt5mutexE          # the read-ahead's waits
  pread
  pwrite
  copy_file_range
  sync_file_range
  fdatasync
  fsync
)
foreach(symbol IN LISTS farvelo_bench_wrapped)
  target_link_options(farvelo_bench_window INTERFACE "LINKER:--wrap=${symbol}")
endforeach()
foreach(symbol IN ITEMS xcb_wait_for_reply xcb_wait_for_reply64 xcb_request_check)
  target_link_options(farvelo_bench_window INTERFACE "LINKER:--export-dynamic-symbol=${symbol}")
endforeach()
