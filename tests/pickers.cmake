farvelo_add_test(pickers_test GUI
  SOURCES pickers_test.cpp pickers_dialogs_test.cpp pickers_filename_test.cpp pickers_filelist_test.cpp
  LIBS farvelo_app farvelo_pickers)
