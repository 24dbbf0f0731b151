// What the terminal's expansion tells its user, in Italian: the causes of
// failures, the formats and methods of the listing, sizes.
#pragma once

#include <cstdint>
#include <string>

#include "lz/lz.h"

namespace terminal {

// The system's reason (an errno value) for the failures a user meets.
std::string systemReason(int error);

// What went wrong in the latest failed LZ call.
std::string readerReason();

// "SZDD", "SZDD (QBasic)", "KWAJ".
std::string formatName(const lz::HeaderFacts& facts);

// "A (LZSS)" for SZDD; KWAJ's method number and name, "3 (LZ+Huffman)".
std::string methodName(const lz::HeaderFacts& facts);

// "1,5 MB" and the like: sizes as people read them, with the decimal comma.
std::string readableSize(std::uint64_t bytes);

}  // namespace terminal
