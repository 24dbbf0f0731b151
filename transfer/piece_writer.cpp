#include "transfer/piece_writer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "sys/durable.h"
#include "sys/threads.h"

namespace transfer {
namespace {

// How often a caller waiting for the writer hands its thread back.
constexpr std::chrono::milliseconds WaitSlice{10};

}  // namespace

PieceWriter::PieceWriter(sys::Landing& landing, std::function<bool()> keepWaiting)
    : landing_(landing), keepWaiting_(std::move(keepWaiting)) {
    gathering_.reserve(PieceSize);
    owned_ = 1;
}

PieceWriter::~PieceWriter() {
    stop();
    giveBackWaits();
}

bool PieceWriter::add(const char* data, std::size_t count) {
    while (count > 0) {
        const std::size_t room = PieceSize - gathering_.size();
        const std::size_t part = std::min(room, count);
        gathering_.insert(gathering_.end(), data, data + part);
        data += part;
        count -= part;
        if (gathering_.size() < PieceSize) {
            break;
        }
        if (!threadless_ && !thread_.joinable()) {
            // At the writeback's bound the thread waits until told to stop.
            waitsTaken_ = true;
            landing_.writeback().whileWaiting([this] {
                const std::lock_guard<std::mutex> lock(mutex_);
                return !stopping_;
            });
            try {
                thread_ = sys::startThread([this] { run(); });
            } catch (const std::system_error&) {
                // Without a thread of its own, the caller writes, and waits
                // at the bound as it waits for the writer.
                threadless_ = true;
                landing_.writeback().whileWaiting(keepWaiting_);
            }
        }
        if (threadless_) {
            writeHere(gathering_);
            gathering_.clear();
            continue;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        full_.push_back(std::move(gathering_));
        changed_.notify_all();
        if (free_.empty() && owned_ < Pieces) {
            ++owned_;
            gathering_ = {};
            gathering_.reserve(PieceSize);
            continue;
        }
        if (!waitFor([this] { return !free_.empty(); }, lock)) {
            return false;
        }
        if (error_ != 0) {
            // Nothing more is written.
            return true;
        }
        gathering_ = std::move(free_.back());
        free_.pop_back();
    }
    return true;
}

bool PieceWriter::finish() {
    if (!thread_.joinable()) {
        writeHere(gathering_);
        gathering_.clear();
        return true;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (!gathering_.empty()) {
        full_.push_back(std::move(gathering_));
        gathering_ = {};
        changed_.notify_all();
    }
    if (!waitFor([this] { return full_.empty() && !writing_; }, lock)) {
        return false;
    }
    lock.unlock();
    stop();
    giveBackWaits();
    return true;
}

int PieceWriter::error() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void PieceWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !full_.empty(); });
        if (stopping_) {
            return;
        }
        std::vector<char> piece = std::move(full_.front());
        full_.pop_front();
        writing_ = true;
        const bool failed = error_ != 0;
        lock.unlock();
        int error = 0;
        if (!failed && landing_.write(piece.data(), piece.size()) != piece.size()) {
            error = errno != 0 ? errno : EIO;
        }
        piece.clear();
        lock.lock();
        if (error_ == 0) {
            error_ = error;
        }
        writing_ = false;
        free_.push_back(std::move(piece));
        changed_.notify_all();
    }
}

// Waits until `done`, under `lock`, calling keepWaiting every WaitSlice; a
// failed write ends the wait too, as nothing more will be written.
bool PieceWriter::waitFor(const std::function<bool()>& done, std::unique_lock<std::mutex>& lock) {
    const auto ended = [&] { return done() || error_ != 0; };
    while (!changed_.wait_for(lock, WaitSlice, ended)) {
        lock.unlock();
        const bool goOn = !keepWaiting_ || keepWaiting_();
        lock.lock();
        if (!goOn) {
            return false;
        }
    }
    return true;
}

void PieceWriter::writeHere(const std::vector<char>& piece) {
    if (piece.empty() || error_ != 0) {
        return;
    }
    if (landing_.write(piece.data(), piece.size()) != piece.size()) {
        error_ = errno != 0 ? errno : EIO;
    }
}

// The landing's waits at its bound go back to waiting without a call.
void PieceWriter::giveBackWaits() {
    if (waitsTaken_) {
        waitsTaken_ = false;
        landing_.writeback().whileWaiting({});
    }
}

void PieceWriter::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace transfer
