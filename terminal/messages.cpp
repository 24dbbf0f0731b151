/*
 * Turns reader causes, error numbers, file kinds, header facts and byte counts into Italian text,
 * and fits UTF-8 text to a number of terminal columns. The wording functions mostly pick a literal
 * by enum value; readerReason joins a cause's words to the system's reason. For the measures,
 * glyphs cuts a string into characters with their widths, looked up in two range tables. Both
 * displayWidth and shortenMiddle work from that list, so a text is measured and cut by the same
 * rules.
 */
#include "terminal/messages.h"

#include <cinttypes>
#include <cstdio>
#include <iterator>
#include <vector>

#include "sys/error_text.h"

// Every cause has its words: a cause added to lz::Cause and left out of the
// switch below fails the build.
#pragma GCC diagnostic error "-Wswitch"

namespace terminal {

std::string systemReason(int error) { return sys::errorText(error); }

// The returned pointer is to a string literal, so it stays valid for the whole run and the caller
// must not free it.
const char* causeText(lz::Cause cause) {
    switch (cause) {
    case lz::Cause::None:
        return "nessun errore";
    case lz::Cause::BadSignature:
        return "non è un file compresso da Microsoft (SZDD o KWAJ)";
    case lz::Cause::TruncatedHeader:
        return "l'intestazione del file compresso è troncata";
    case lz::Cause::UnknownMode:
        return "modalità di compressione sconosciuta";
    case lz::Cause::UnknownMethod:
        return "metodo di compressione sconosciuto";
    case lz::Cause::BadHeader:
        return "l'intestazione del file compresso è danneggiata";
    case lz::Cause::TruncatedData:
        return "i dati compressi sono troncati";
    case lz::Cause::TrailingData:
        return "i dati compressi proseguono oltre la loro fine";
    case lz::Cause::BadHuffmanTable:
        return "i dati compressi sono danneggiati (tabella di Huffman)";
    case lz::Cause::BadCode:
        return "i dati compressi sono danneggiati (codice di Huffman)";
    case lz::Cause::BadBlock:
        return "i dati compressi sono danneggiati (blocco MS-ZIP)";
    case lz::Cause::ReadFailed:
        return "lettura non riuscita";
    case lz::Cause::OpenFailed:
        return "impossibile aprire il file";
    case lz::Cause::WriteFailed:
        return "scrittura non riuscita";
    case lz::Cause::BadHandle:
        return "riferimento al file compresso non valido";
    case lz::Cause::BadArgument:
        return "argomento non valido";
    case lz::Cause::TooManyHandles:
        return "troppi file compressi aperti insieme";
    }
    // Reached only by a value outside the enumerators. The switch has no default on purpose: with
    // one, -Wswitch would no longer report a cause left out.
    return "errore sconosciuto";
}

// Reads the cause and error that the LZ library holds for its latest failure, so call it before
// another LZ call can fail and replace them.
std::string readerReason() {
    std::string reason = causeText(lz::lastCause());
    // Zero means that no system error goes with the cause, and the cause's words then stand alone.
    if (const int error = lz::lastError()) {
        reason += ": " + systemReason(error);
    }
    return reason;
}

std::string notAFile(sys::Kind kind) {
    if (kind == sys::Kind::Folder) {
        return "è una cartella, non un file";
    }
    if (kind == sys::Kind::Pipe || kind == sys::Kind::Device || kind == sys::Kind::Socket) {
        return std::string("non è un file regolare (è ") + sys::kindText(kind) + ")";
    }
    // Kinds without a more telling answer above end here, with no kind named.
    return "non è un file regolare";
}

std::string formatName(const lz::HeaderFacts& facts) {
    switch (facts.format) {
    case lz::Format::Szdd:
        return "SZDD";
    case lz::Format::SzddQBasic:
        return "SZDD (QBasic)";
    case lz::Format::Kwaj:
        return "KWAJ";
    }
    return "?";
}

// For plain SZDD the method is itself a character code, so 0x41 shows as "A (LZSS)". Whatever is
// neither SZDD format is read as a KWAJ method number.
std::string methodName(const lz::HeaderFacts& facts) {
    if (facts.format == lz::Format::Szdd) {
        return std::string(1, char(facts.method)) + " (LZSS)";
    }
    if (facts.format == lz::Format::SzddQBasic) {
        return "LZSS";
    }
    // The method number is the index, so the order must stay as it is. A number past the end is
    // shown bare: 7 gives "7".
    static const char* const names[] = {"0 (nessuna)", "1 (XOR)", "2 (LZSS)", "3 (LZ+Huffman)", "4 (MS-ZIP)"};
    return facts.method < std::size(names) ? names[facts.method] : std::to_string(facts.method);
}

// Units go by powers of 1000, not 1024: 999 gives "999 B" and 1500000 gives "1,5 MB". GB is the
// largest unit, so 2000000000000 gives "2000,0 GB".
std::string readableSize(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", bytes);
    } else {
        const double value = double(bytes);
        const char* unit = value < 1e6 ? "kB" : value < 1e9 ? "MB" : "GB";
        const double scaled = value < 1e6 ? value / 1e3 : value < 1e9 ? value / 1e6 : value / 1e9;
        std::snprintf(text, sizeof text, "%.1f %s", scaled, unit);
    }
    std::string shown = text;
    // The decimal point is the only '.' the formats above can produce, so replacing every one is
    // enough; byte counts have none.
    for (char& c : shown) {
        if (c == '.') {
            c = ',';
        }
    }
    return shown;
}

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// Characters that take no column of their own: combining marks, the zero
// width spaces and joiners, the direction marks, the variation selectors.
constexpr Range ZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A}, {0x064B, 0x065F},
    {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters that take two columns: the East Asian wide and full-width ones
// and the emoji.
constexpr Range DoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A}, {0x23E9, 0x23EC}, {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF}, {0xA000, 0xA4CF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19}, {0xFE30, 0xFE6F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// Both ends of a range belong to it. The search is linear, so the tables need not be sorted.
bool within(char32_t c, const Range* begin, const Range* end) {
    for (const Range* r = begin; r != end; ++r) {
        if (c >= r->first && c <= r->last) {
            return true;
        }
    }
    return false;
}

// One character of UTF-8 text: where it starts, its bytes, its columns.
struct Glyph {
    std::size_t at;
    std::size_t size;
    std::size_t width;
};

// The glyphs cover the text in order without gaps, each starting where the one before ends, so any
// glyph's `at` is a valid place to cut. For "è", bytes C3 A8, the lead gives 3, and (3 << 6) |
// 0x28 makes 0xE8, one column wide.
std::vector<Glyph> glyphs(const std::string& text) {
    std::vector<Glyph> out;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        // The lead byte's high bits give the sequence's length; 0 marks a byte that can't start a
        // character, such as a stray continuation byte.
        std::size_t size = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t c = size == 1 ? lead : size == 2 ? (lead & 0x1F) : size == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < size; ++k) {
            // Past the end of the text a 0 stands in, which fails the continuation test, so a
            // cut-off sequence counts as malformed and nothing is read out of bounds.
            const auto next = at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
            if ((next & 0xC0) != 0x80) {
                size = 0;
                break;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // Only one byte is consumed, so decoding picks up again at the very next byte and a valid
        // character after a bad lead is not lost.
        if (size == 0) {
            out.push_back({at, 1, 1});
            ++at;
            continue;
        }
        const std::size_t width = within(c, std::begin(ZeroWidth), std::end(ZeroWidth))       ? 0
                                  : within(c, std::begin(DoubleWidth), std::end(DoubleWidth)) ? 2
                                                                                               : 1;
        out.push_back({at, size, width});
        at += size;
    }
    return out;
}

constexpr const char* Ellipsis = "…";

}  // namespace

std::size_t displayWidth(const std::string& text) {
    std::size_t width = 0;
    for (const Glyph& g : glyphs(text)) {
        width += g.width;
    }
    return width;
}

// Ten one-column letters "abcdefghij" in 6 columns leave room for 5: 2 at the start and 3 at the
// end, giving "ab…hij".
std::string shortenMiddle(const std::string& text, std::size_t columns) {
    const std::vector<Glyph> all = glyphs(text);
    std::size_t width = 0;
    for (const Glyph& g : all) {
        width += g.width;
    }
    if (width <= columns) {
        return text;
    }
    // Must come before the subtraction below, which would wrap round to a huge unsigned value.
    if (columns == 0) {
        return {};
    }
    const std::size_t room = columns - 1;  // the ellipsis takes one
    const std::size_t headRoom = room / 2;
    // The end gets the odd column, so 2 columns give the ellipsis and the last character.
    const std::size_t tailRoom = room - headRoom;
    std::size_t head = 0;  // glyphs kept at the start
    // A wide character that would overrun the room stops the loop, so the result may be narrower
    // than asked.
    for (std::size_t used = 0; head < all.size() && used + all[head].width <= headRoom; ++head) {
        used += all[head].width;
    }
    std::size_t tail = all.size();  // the first glyph kept at the end
    // Stopping at `head` keeps a glyph from being taken into both parts.
    for (std::size_t used = 0; tail > head && used + all[tail - 1].width <= tailRoom; --tail) {
        used += all[tail - 1].width;
    }
    const std::size_t headBytes = head < all.size() ? all[head].at : text.size();
    // With no glyph kept at the end, `tail` is one past the last, so the cut falls at the text's
    // end and the last part is empty.
    const std::size_t tailBytes = tail < all.size() ? all[tail].at : text.size();
    return text.substr(0, headBytes) + Ellipsis + text.substr(tailBytes);
}

}  // namespace terminal
