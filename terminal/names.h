// The name an expanded file gets: restored from what the compressed file's
// header stored, else made from the compressed file's own name.
#pragma once

#include <string>

#include "lz/lz.h"

namespace terminal {

// The compressed file's name with its final '_' taken off ("README.TX_"
// gives "README.TX"); a name that ends otherwise stays as it is. With
// `stored`, the '_' is replaced by that character instead, in the case of
// the letter before it ("setup.ex_" and 'E' give "setup.exe"). Empty when
// nothing is left ("_").
std::string nameFromSource(const std::string& sourceName, char stored = 0);

// Whether `name` can name a file in the destination folder and nothing
// else: not empty, no separator, not "." and no "..", no control character.
bool isPlainName(const std::string& name);

struct RestoredName {
    std::string name;         // empty when none can be made (a source without a name)
    std::string stored;       // what the header stored, for the listing; empty when nothing
    bool refused = false;     // the header's name was no plain name; the source's rule was used
    std::string refusedName;  // the name the header would have given, when refused
};

// The expanded file's name for a compressed file called `sourceName` (its
// name without folders; empty for standard input) whose header says
// `facts`. SZDD: the stored last character, if any, replaces the final
// '_'. KWAJ: the stored name, with "." and the stored extension when there
// is one; an extension alone goes after the source's name up to its last
// '.'; nothing stored, the source's name loses its final '_'. A stored name
// that is no plain name (see isPlainName) is refused and the source's rule
// used instead.
RestoredName restoreName(const std::string& sourceName, const lz::HeaderFacts& facts);

// `text` with every control character shown as \xNN,
// for messages and the listing.
std::string printable(const std::string& text);

// `text` as one field of a tab-separated line for scripts: a backslash, a
// tab, a newline and a carriage return as \\, \t, \n and \r, any other
// control character as \xNN; everything else as it is.
std::string scriptField(const std::string& text);

}  // namespace terminal
