# The end the window's jobs share: the sync on a thread of its own, the name.
farvelo_add_test(durable_end_test SOURCES durable_end_test.cpp LIBS farvelo_transfer farvelo_sys farvelo_rt)
# The expansion's writer behind its block loop, on a thread of its own.
farvelo_add_test(piece_writer_test SOURCES piece_writer_test.cpp LIBS farvelo_transfer farvelo_sys)
