// KWAJ method 4, MS-ZIP, over zlib's raw inflate (the rules are in kwaj.h).
#include <algorithm>
#include <cstring>
#include <new>

#include "lz/kwaj_decoders.h"

namespace lz::kwaj {

namespace {

// Raw deflate data, no zlib header, with the largest window.
constexpr int RawDeflate = -15;

}  // namespace

// zlib allocates its window on first use; it is taken here, with an empty
// dictionary, so that no later call can run out of memory.
MsZipDecoder::MsZipDecoder(std::optional<std::uint32_t> expandedLength, Source& source)
    : StagedExpander(expandedLength), input_(source) {
    if (inflateInit2(&zlib_, RawDeflate) != Z_OK) {
        throw std::bad_alloc();
    }
    static const Bytef none = 0;
    if (inflateSetDictionary(&zlib_, &none, 0) != Z_OK) {
        inflateEnd(&zlib_);
        throw std::bad_alloc();
    }
}

MsZipDecoder::~MsZipDecoder() { inflateEnd(&zlib_); }

// Decodes blocks until the stage has no room for another one, the stream
// ends or a fault is met. The stage slides once it is full, keeping the
// history a block may reach into.
void MsZipDecoder::decodeStage() {
    if (StageEnd - op_ < MaxBlockOutput + 1) {
        slide();
    }
    while (!finished_ && (inBlock_ || StageEnd - op_ >= MaxBlockOutput + 1)) {
        if (!inBlock_ && !startBlock()) {
            return;
        }
        if (!inflateBlock()) {
            return;
        }
    }
}

// Reads a block's size and signature. False at the end of the stream or on
// a fault. Once a stated length is reached the stream has ended: a size of
// 0 may still follow, then only padding.
bool MsZipDecoder::startBlock() {
    if (lengthStated_ && produced() == expandedLength_) {
        if (input_.fill(BlockSizeBytes) && input_.data()[0] == 0 && input_.data()[1] == 0) {
            input_.consume(BlockSizeBytes);
        }
        finish(input_.endAfter(0));
        return false;
    }
    if (!input_.fill(BlockSizeBytes)) {
        if (input_.available() == 0 && !input_.failed()) {
            endOfInput();
        } else {
            failInput();
        }
        return false;
    }
    const std::size_t size = std::size_t(input_.data()[0] | input_.data()[1] << 8);
    if (size == 0) {
        input_.consume(BlockSizeBytes);
        endOfStream();
        return false;
    }
    if (size < BlockSignature.size()) {
        fail(Cause::BadBlock);
        return false;
    }
    if (!input_.fill(BlockHeaderSize)) {
        failInput();
        return false;
    }
    if (!std::equal(BlockSignature.begin(), BlockSignature.end(), input_.data() + BlockSizeBytes)) {
        fail(Cause::BadBlock);
        return false;
    }
    input_.consume(BlockHeaderSize);
    blockLeft_ = size - BlockSignature.size();
    blockOutput_ = 0;
    inBlock_ = true;
    return true;
}

// Feeds the current block to zlib until its deflate data ends, then hands
// the history to the next block. False on a fault, or when the input ends
// inside the block.
bool MsZipDecoder::inflateBlock() {
    for (;;) {
        if (blockLeft_ > 0 && input_.available() == 0 && !input_.fill(1)) {
            failInput();
            return false;
        }
        const std::size_t given = std::min(input_.available(), blockLeft_);
        zlib_.next_in = const_cast<Bytef*>(input_.data());
        zlib_.avail_in = uInt(given);
        zlib_.next_out = stage_.data() + op_;
        zlib_.avail_out = uInt(MaxBlockOutput + 1 - blockOutput_);
        const int status = inflate(&zlib_, Z_NO_FLUSH);
        const std::size_t taken = given - zlib_.avail_in;
        const std::size_t made = std::size_t(zlib_.next_out - (stage_.data() + op_));
        input_.consume(taken);
        blockLeft_ -= taken;
        op_ += made;
        blockOutput_ += made;

        if (lengthStated_ && produced() > expandedLength_) {
            op_ -= std::size_t(produced() - expandedLength_);
            fail(Cause::TrailingData);
            return false;
        }
        if (blockOutput_ > MaxBlockOutput) {
            op_ -= blockOutput_ - MaxBlockOutput;
            fail(Cause::BadBlock);
            return false;
        }
        if (status == Z_STREAM_END) {
            if (blockLeft_ != 0) {
                fail(Cause::BadBlock);
                return false;
            }
            break;
        }
        // Anything but progress that needs more input is damage: invalid
        // data, or deflate data that goes on past the block's bytes.
        if ((status != Z_OK && status != Z_BUF_ERROR) || blockLeft_ == 0) {
            fail(Cause::BadBlock);
            return false;
        }
    }
    inBlock_ = false;
    const std::size_t history = std::size_t(std::min<std::uint64_t>(produced(), DeflateWindow));
    inflateReset(&zlib_);
    inflateSetDictionary(&zlib_, stage_.data() + op_ - history, uInt(history));
    return true;
}

// The size of 0 that ends the stream has been read; only padding may follow.
void MsZipDecoder::endOfStream() {
    if (lengthStated_ && produced() < expandedLength_) {
        fail(Cause::TruncatedData);
    } else {
        finish(input_.endAfter(0));
    }
}

// The input ends between two blocks: the stream ends there as at a size of
// 0, short of a stated length or not.
void MsZipDecoder::endOfInput() {
    if (lengthStated_ && produced() < expandedLength_) {
        fail(Cause::TruncatedData);
    } else {
        finished_ = true;
    }
}

// The input ended inside a block, or failed, before the stream's end.
void MsZipDecoder::failInput() { fail(input_.failed() ? Cause::ReadFailed : Cause::TruncatedData); }

}  // namespace lz::kwaj
