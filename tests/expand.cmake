# The expansion through the window: the command's checks, files made by
# mscompress expanded byte for byte, failures, and clicks during a job.
farvelo_add_test(expand_test GUI SOURCES expand_test.cpp LIBS farvelo_app farvelo_sys farvelo_szdd_encoder)
