// The output side that the decoders with a window share: a stage that holds
// the last `History` bytes of output followed by the bytes decoded since, so
// that a match is a copy from `distance` bytes back with no ring arithmetic,
// and the read() that delivers it.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "lz/cause.h"
#include "lz/stream.h"

namespace lz {

// Derived provides decodeStage(), which read() calls once everything decoded
// has been delivered: it makes room with slide() where it needs it, decodes
// at op_, and returns when the stage is full, at the end of the data
// (finished_) or on a fault (fail()). The `Spare` bytes past the stage take
// the fixed-size copies that may run past the end of a match.
template <class Derived, std::size_t History, std::size_t StageSize, std::size_t Spare>
class StagedExpander : public Expander {
public:
    std::ptrdiff_t read(std::uint8_t* buffer, std::size_t size) final {
        std::size_t delivered = 0;
        while (delivered < size) {
            if (rd_ < op_) {
                const std::size_t count = std::min(op_ - rd_, size - delivered);
                std::memcpy(buffer + delivered, stage_.data() + rd_, count);
                rd_ += count;
                delivered += count;
                continue;
            }
            if (finished_) {
                break;
            }
            static_cast<Derived*>(this)->decodeStage();
        }
        if (delivered == 0 && cause_ != Cause::None) {
            return -1;
        }
        return std::ptrdiff_t(delivered);
    }

    Cause cause() const final { return cause_; }
    // Derived keeps its InputBuffer in input_.
    std::uint64_t paddingAfterEnd() const final {
        return static_cast<const Derived*>(this)->input_.padding();
    }

protected:
    static constexpr std::size_t StageEnd = History + StageSize;

    explicit StagedExpander(std::optional<std::uint32_t> expandedLength)
        : expandedLength_(expandedLength ? *expandedLength : UINT64_MAX),
          lengthStated_(expandedLength.has_value()) {}

    std::uint64_t produced() const { return stageBase_ + (op_ - History); }

    // Moves the last History bytes of output to the front of the stage, all
    // of it delivered; gives how many bytes it dropped before them.
    std::size_t slide() {
        const std::size_t consumed = op_ - History;
        std::memmove(stage_.data(), stage_.data() + consumed, History);
        stageBase_ += consumed;
        op_ = rd_ = History;
        return consumed;
    }

    // One match with every check, a byte at a time, as it may overlap the
    // bytes it writes. A match that runs past the stated length gives its
    // bytes up to the length and is TrailingData: no compressor writes one,
    // so the header states less than the stream holds. False then.
    bool copyMatch(unsigned distance, unsigned length) {
        const unsigned kept = unsigned(std::min<std::uint64_t>(length, expandedLength_ - produced()));
        for (unsigned i = 0; i < kept; ++i, ++op_) {
            stage_[op_] = stage_[op_ - distance];
        }
        if (kept < length) {
            fail(Cause::TrailingData);
            return false;
        }
        return true;
    }

    // Ends the output: where the stream ends for Cause::None, else on that
    // fault.
    void finish(Cause cause) {
        cause_ = cause;
        finished_ = true;
    }
    void fail(Cause cause) { finish(cause); }

    // The stated length, or more than any stream can give when there is none.
    const std::uint64_t expandedLength_;
    const bool lengthStated_;
    Cause cause_ = Cause::None;
    bool finished_ = false;

    std::array<std::uint8_t, History + StageSize + Spare> stage_;
    std::size_t op_ = History;     // next byte to decode
    std::size_t rd_ = History;     // next byte to deliver
    std::uint64_t stageBase_ = 0;  // expanded bytes before stage_[History]
};

}  // namespace lz
