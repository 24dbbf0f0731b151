// What the terminal's expansion tells its user, in Italian: the causes of
// failures, the kinds of file, the formats and methods of the listing,
// sizes; and the measures of text on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "lz/lz.h"
#include "sys/path_query.h"

namespace terminal {

// The system's reason (an errno value) for the failures a user meets.
std::string systemReason(int error);

// An LZ reader's cause in Italian words (lz::describe gives the English).
const char* causeText(lz::Cause cause);

// What went wrong in the latest failed LZ call, with the system's reason
// when there is one.
std::string readerReason();

// Why a path that names `kind` is no file to open: "è una cartella, non un
// file", "non è un file regolare (è una pipe con nome)". For the window's
// command line and the terminal alike.
std::string notAFile(sys::Kind kind);

// "SZDD", "SZDD (QBasic)", "KWAJ".
std::string formatName(const lz::HeaderFacts& facts);

// "A (LZSS)" for SZDD; KWAJ's method number and name, "3 (LZ+Huffman)".
std::string methodName(const lz::HeaderFacts& facts);

// "1,5 MB" and the like: sizes as people read them, with the decimal comma.
std::string readableSize(std::uint64_t bytes);

// The columns UTF-8 text takes on a terminal: most characters one, the wide
// ones of East Asian scripts two, combining marks none. A byte that is no
// part of a well-formed character counts one.
std::size_t displayWidth(const std::string& text);

// `text` in at most `columns` columns: whole when it fits, else its start
// and its end with "…" between them. Never splits a character.
std::string shortenMiddle(const std::string& text, std::size_t columns);

}  // namespace terminal
