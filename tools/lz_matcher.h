// The greedy LZ parse that the SZDD and KWAJ encoders share: at each
// position the longest earlier match within the window, found through a
// hash of three bytes that heads a chain of earlier positions, or else a
// literal. The data follows a window's worth of the fill byte in one buffer,
// so that a match into the initial window is an ordinary backward reference;
// matches may overlap the bytes they produce.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace lz_matcher {

struct Settings {
    unsigned windowSize = 4096;
    std::uint8_t windowFill = ' ';
    unsigned minMatch = 3;
    unsigned maxChain = 256;  // earlier positions tried at each position
    bool usePrefill = false;  // let matches read the window's initial fill
    bool literalsOnly = false;
};

class Matcher {
public:
    Matcher(std::span<const std::uint8_t> data, const Settings& settings);

    bool atEnd() const { return at_ >= text_.size(); }
    std::uint8_t current() const { return text_[at_]; }

    struct Match {
        unsigned length = 0;  // 0 when nothing earlier matches
        unsigned distance = 0;
    };
    // The longest match of at most `limit` bytes at the current position,
    // the nearest of that length; it may be shorter than minMatch.
    Match longest(unsigned limit) const;

    // Moves past `count` bytes, entering each position into its chain.
    void advance(unsigned count);

private:
    unsigned hashAt(std::size_t i) const;
    void insert(std::size_t i);

    Settings settings_;
    std::vector<std::uint8_t> text_;
    std::vector<std::int64_t> head_;
    std::vector<std::int64_t> previous_;  // a ring twice the window
    std::size_t at_;
};

// Walks `data` greedily. A match of at least minMatch bytes (at most
// `limit`) goes to `match(length, distance)`, which gives how many of its
// bytes it writes (minMatch..length); any other byte to `literal(byte)`.
template <class OnMatch, class OnLiteral>
void parse(std::span<const std::uint8_t> data, const Settings& settings, unsigned limit, OnMatch&& match,
           OnLiteral&& literal) {
    Matcher matcher(data, settings);
    while (!matcher.atEnd()) {
        const Matcher::Match found = matcher.longest(limit);
        if (found.length >= settings.minMatch) {
            matcher.advance(match(found.length, found.distance));
        } else {
            literal(matcher.current());
            matcher.advance(1);
        }
    }
}

}  // namespace lz_matcher
