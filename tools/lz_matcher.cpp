#include "tools/lz_matcher.h"

#include <algorithm>

namespace lz_matcher {

namespace {

constexpr unsigned HashBits = 15;

}  // namespace

Matcher::Matcher(std::span<const std::uint8_t> data, const Settings& settings)
    : settings_(settings),
      text_(settings.windowSize + data.size(), settings.windowFill),
      head_(std::size_t(1) << HashBits, -1),
      previous_(2 * std::size_t(settings.windowSize), -1),
      at_(settings.windowSize) {
    std::copy(data.begin(), data.end(), text_.begin() + std::ptrdiff_t(at_));
    if (settings_.usePrefill) {
        for (std::size_t i = 0; i < at_; ++i) {
            insert(i);
        }
    }
}

unsigned Matcher::hashAt(std::size_t i) const {
    return ((unsigned(text_[i]) << 10) ^ (unsigned(text_[i + 1]) << 5) ^ text_[i + 2]) &
           ((1u << HashBits) - 1);
}

void Matcher::insert(std::size_t i) {
    if (i + 2 >= text_.size()) {
        return;
    }
    const unsigned hash = hashAt(i);
    previous_[i % previous_.size()] = head_[hash];
    head_[hash] = std::int64_t(i);
}

Matcher::Match Matcher::longest(unsigned limit) const {
    Match best;
    if (settings_.literalsOnly || at_ + 2 >= text_.size()) {
        return best;
    }
    const std::size_t i = at_;
    const std::int64_t lowest =
        std::max<std::int64_t>(settings_.usePrefill ? 0 : std::int64_t(settings_.windowSize),
                               std::int64_t(i - settings_.windowSize));
    std::int64_t candidate = head_[hashAt(i)];
    for (unsigned step = 0; candidate >= lowest && step < settings_.maxChain; ++step) {
        const std::size_t from = std::size_t(candidate);
        unsigned length = 0;
        while (length < limit && i + length < text_.size() && text_[from + length] == text_[i + length]) {
            ++length;
        }
        if (length > best.length) {
            best = {length, unsigned(i - from)};
            if (length == limit) {
                break;
            }
        }
        const std::int64_t next = previous_[from % previous_.size()];
        if (next >= candidate) {
            break;
        }
        candidate = next;
    }
    return best;
}

void Matcher::advance(unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        insert(at_ + k);
    }
    at_ += count;
}

}  // namespace lz_matcher
