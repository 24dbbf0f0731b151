// The expansion's writes, behind its block loop: the blocks the loop hands
// over are gathered into pieces, and a thread of the writer's own writes the
// pieces into the destination's landing, where the writeback is paced,
// while the loop decodes and draws the next blocks.
//
// Both halves pay: a write of a few pages costs the system about as much as
// one of many (64 MiB in the 8048-byte blocks took 55 ms of writes on ext4,
// in 256 KiB pieces 15 ms), and the writes no longer wait for the decoding,
// nor it for them. At most Pieces pieces are gathered or being written at
// once, so the loop still runs at the speed the destination takes the data,
// and a close leaves little behind.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/landing.h"

namespace transfer {

class PieceWriter {
public:
    static constexpr std::size_t PieceSize = std::size_t{256} << 10;
    static constexpr int Pieces = 4;

    // Writes into `landing` (opened, nothing written yet). From the first
    // whole piece until finish() or the destructor has returned, the landing
    // is the writer's thread's: the caller leaves it alone meanwhile.
    // `keepWaiting` is called every few milliseconds on the caller's thread
    // while it waits for the writer (a window keeps its animation going
    // there); once it gives false the wait ends, and so does the writing.
    PieceWriter(sys::Landing& landing, std::function<bool()> keepWaiting);
    // Stops the thread after its current write, without writing the rest.
    ~PieceWriter();
    PieceWriter(const PieceWriter&) = delete;
    PieceWriter& operator=(const PieceWriter&) = delete;

    // Takes `count` bytes, the next of the file; hands each whole piece to
    // the thread, waiting while every piece is taken. False when
    // keepWaiting stopped the wait.
    bool add(const char* data, std::size_t count);

    // Writes what is gathered and waits until every byte taken is in the
    // file; the thread then ends, and the landing is the caller's again.
    // False when keepWaiting stopped the wait.
    bool finish();

    // 0, or the errno of the first write that failed (less than all its
    // bytes written); the writer writes nothing after it.
    int error() const;

private:
    void run();
    void hand(std::vector<char>&& piece);
    bool waitFor(const std::function<bool()>& done, std::unique_lock<std::mutex>& lock);
    void writeHere(const std::vector<char>& piece);
    void stop();
    void giveBackWaits();

    sys::Landing& landing_;
    std::function<bool()> keepWaiting_;
    std::vector<char> gathering_;  // the caller's: the piece being filled
    bool threadless_ = false;      // no thread could be started: the caller writes
    bool waitsTaken_ = false;      // the landing's waits at its bound are the writer's

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> full_;   // handed over, not yet written
    std::vector<std::vector<char>> free_;  // written, to be filled again
    int owned_ = 0;                        // pieces made so far
    bool writing_ = false;                 // the thread is writing a piece
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;
};

}  // namespace transfer
