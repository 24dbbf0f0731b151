#include "tools/szdd_sample.h"

#include <string>

namespace szdd_encoder {

std::vector<std::uint8_t> mixedSample(std::size_t size, std::uint32_t seed) {
    Random random(seed);
    std::vector<std::string> words;
    for (int i = 0; i < 600; ++i) {
        std::string word;
        const std::uint32_t length = 2 + random.below(9);
        for (std::uint32_t k = 0; k < length; ++k) {
            word += char('a' + random.below(26));
        }
        words.push_back(word);
    }

    std::vector<std::uint8_t> out;
    out.reserve(size);
    while (out.size() < size) {
        const std::uint32_t kind = random.below(100);
        if (kind < 94) {
            const std::uint32_t count = 4 + random.below(30);
            for (std::uint32_t k = 0; k < count; ++k) {
                // Frequent words come from the start of the list, as in prose.
                const std::string& word = words[random.below(1 + random.below(std::uint32_t(words.size())))];
                out.insert(out.end(), word.begin(), word.end());
                out.push_back(k + 1 < count ? ' ' : '\n');
            }
        } else if (kind < 98) {
            out.insert(out.end(), 20 + random.below(300),
                       std::uint8_t(random.below(4) ? ' ' : random.next()));
        } else {
            const std::uint32_t count = 64 + random.below(1000);
            for (std::uint32_t k = 0; k < count; ++k) {
                out.push_back(std::uint8_t(random.next() >> 24));
            }
        }
    }
    out.resize(size);
    return out;
}

}  // namespace szdd_encoder
