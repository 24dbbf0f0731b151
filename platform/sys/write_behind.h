// Writing a file's buffers out on a thread of its own.
//
// A writer that fills one buffer after another hands each full buffer to
// the thread and goes on filling the other while the system copies the first
// into the file, so that the copying in the kernel overlaps the writer's own
// work. One buffer at most is in flight; the next hand-over, or finish(),
// waits for it and tells how it went.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace sys {

class WriteBehind {
public:
    // How the last buffer handed over went: the bytes written from its
    // start, and the errno that stopped the write before its end (0 when all
    // were written).
    struct Outcome {
        std::size_t written = 0;
        int error = 0;
    };

    // Writes to `fd` (not owned), using `spare` (owned by the caller, alive
    // as long as this) as the buffer it hands back on the first hand-over.
    WriteBehind(int fd, char* spare);
    // Waits for the write in flight.
    ~WriteBehind();
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Starts writing `length` bytes of `buffer` at `offset` of the file, and
    // gives back a buffer of the same size that the caller may fill now. No
    // write may be in flight: finish() first.
    char* start(char* buffer, std::size_t length, std::int64_t offset);

    // Waits until the write in flight, if any, has ended; its outcome.
    Outcome finish();

    bool inFlight() const { return inFlight_; }

private:
    void run();

    const int fd_;
    char* free_;
    bool inFlight_ = false;  // as the caller sees it
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    bool wanted_ = false;
    bool stopping_ = false;
    char* data_ = nullptr;
    std::size_t length_ = 0;
    std::int64_t offset_ = 0;
    Outcome outcome_;
    std::thread worker_;  // last: starts once everything above is in place
};

}  // namespace sys
