#include "platform/sys/write_behind.h"

#include <unistd.h>

#include <cerrno>

namespace sys {

WriteBehind::WriteBehind(int fd, char* spare) : fd_(fd), free_(spare), worker_([this] { run(); }) {}

WriteBehind::~WriteBehind() {
    finish();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

char* WriteBehind::start(char* buffer, std::size_t length, std::int64_t offset) {
    char* const handedBack = free_;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        data_ = buffer;
        length_ = length;
        offset_ = offset;
        outcome_ = {};
        wanted_ = true;
    }
    wake_.notify_all();
    free_ = buffer;
    inFlight_ = true;
    return handedBack;
}

WriteBehind::Outcome WriteBehind::finish() {
    if (!inFlight_) {
        return {};
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !wanted_; });
    inFlight_ = false;
    return outcome_;
}

void WriteBehind::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || wanted_; });
        if (stopping_) {
            return;
        }
        const char* const data = data_;
        const std::size_t length = length_;
        const std::int64_t offset = offset_;
        lock.unlock();
        Outcome outcome;
        while (outcome.written < length) {
            const ssize_t n = ::pwrite(fd_, data + outcome.written, length - outcome.written,
                                       offset + static_cast<std::int64_t>(outcome.written));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                outcome.error = n < 0 ? errno : EIO;
                break;
            }
            outcome.written += static_cast<std::size_t>(n);
        }
        lock.lock();
        outcome_ = outcome;
        wanted_ = false;
        done_.notify_all();
    }
}

}  // namespace sys
