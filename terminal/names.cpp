#include "terminal/names.h"

#include <cstdio>
#include <optional>

#include "sys/path_name.h"

namespace terminal {

namespace {

constexpr char Placeholder = '_';  // what the compressor puts for the last character

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
char toLower(char c) { return isUpper(c) ? char(c - 'A' + 'a') : c; }
char toUpper(char c) { return isLower(c) ? char(c - 'a' + 'A') : c; }

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

std::string hexEscaped(char c) {
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
    return escaped;
}

// The source's name up to its last '.', the whole name when it has none.
std::string stem(const std::string& name) {
    const auto dot = name.find_last_of('.');
    // A leading dot does not count as the start of an extension, so ".abc" stays whole instead of
    // leaving an empty stem.
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

}  // namespace

// Replaces a final '_' with the stored character, or just drops it when that is zero. A name
// without the '_' comes back unchanged, and stored is then ignored.
std::string nameFromSource(const std::string& sourceName, char stored) {
    if (sourceName.empty() || sourceName.back() != Placeholder) {
        return sourceName;
    }
    std::string name = sourceName.substr(0, sourceName.size() - 1);
    if (stored != 0) {
        const char before = name.empty() ? 0 : name.back();
        // The character takes the case of its neighbour: "setup.ex_" with 'E' gives "setup.exe".
        // After a digit, or with nothing before it, it stays as stored.
        name += isLower(before) ? toLower(stored) : isUpper(before) ? toUpper(stored) : stored;
    }
    return name;
}

bool isPlainName(const std::string& name) {
    if (name.empty() || name == "." || name.find("..") != std::string::npos ||
        name.find(sys::Separator) != std::string::npos) {
        return false;
    }
    for (const char c : name) {
        if (isControl(c)) {
            return false;
        }
    }
    return true;
}

namespace {

// Whether the compressed file's own name `own` (as it is on the disk, so a
// name the folder takes) followed by what the header adds, `added`, makes a
// plain name. Only the header's part is judged: it brings no separator and
// no control character, and no ".." that takes in one of its characters; the
// whole is neither "." nor "..".
bool plainAfterJoining(const std::string& own, const std::string& added) {
    const std::string whole = own + added;
    if (whole.empty() || whole == "." || whole == "..") {
        return false;
    }
    for (const char c : added) {
        if (c == sys::Separator || isControl(c)) {
            return false;
        }
    }
    for (auto at = whole.find(".."); at != std::string::npos; at = whole.find("..", at + 1)) {
        if (at + 1 >= own.size()) {
            return false;
        }
    }
    return true;
}

}  // namespace

RestoredName restoreName(const std::string& sourceName, const lz::HeaderFacts& facts) {
    RestoredName result;
    const std::string fallback = nameFromSource(sourceName);
    std::optional<std::string> fromHeader;
    bool plain = false;
    if (facts.format == lz::Format::Kwaj && (facts.hasName || facts.hasExtension)) {
        const std::string extension = facts.hasExtension ? "." + facts.extension : std::string();
        result.stored = (facts.hasName ? facts.name : std::string()) + extension;
        if (facts.hasName) {
            fromHeader = facts.name + extension;
            plain = isPlainName(*fromHeader);
        } else if (!sourceName.empty()) {
            const std::string own = stem(fallback);
            fromHeader = own + extension;
            plain = plainAfterJoining(own, extension);
        }
    } else if (facts.format != lz::Format::Kwaj && facts.nameChar != 0) {
        result.stored = std::string(1, facts.nameChar);
        if (!sourceName.empty()) {
            fromHeader = nameFromSource(sourceName, facts.nameChar);
            // The stored character takes the place of the final '_', if any.
            const bool replaced = sourceName.back() == Placeholder;
            const std::string own = replaced ? sourceName.substr(0, sourceName.size() - 1) : sourceName;
            plain = plainAfterJoining(own, fromHeader->substr(own.size()));
        }
    }
    if (fromHeader && plain) {
        result.name = *fromHeader;
        return result;
    }
    result.refused = fromHeader.has_value();
    result.refusedName = fromHeader.value_or(std::string());
    result.name = fallback;
    return result;
}

std::string printable(const std::string& text) {
    std::string shown;
    for (const char c : text) {
        shown += isControl(c) ? hexEscaped(c) : std::string(1, c);
    }
    return shown;
}

std::string scriptField(const std::string& text) {
    std::string field;
    for (const char c : text) {
        field += c == '\\' ? "\\\\"
                 : c == '\t' ? "\\t"
                 : c == '\n' ? "\\n"
                 : c == '\r' ? "\\r"
                 : isControl(c) ? hexEscaped(c)
                                : std::string(1, c);
    }
    return field;
}

}  // namespace terminal
