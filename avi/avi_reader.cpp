/*
 * Turns the bytes of a clip into opaque 32-bit frames in stages: the container is split into
 * chunks, the headers of the first video stream yield one format description, and the stream's
 * frame chunks are then decoded in order with it. Chunks are views into the caller's buffer, so
 * that buffer has to stay alive and unchanged until decoding ends. The little-endian readers check
 * no bounds; their callers establish the length first. A broken rule at any depth throws one
 * internal exception type, which parseClip turns into a cause and a message. RLE8 frames depend on
 * their order, because one canvas of indices is carried from frame to frame.
 */
#include "avi/avi_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "sys/regular_file.h"

namespace avi {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Format constants.
constexpr std::size_t ChunkHeaderSize = 8;    // four-character code + 32-bit size
constexpr std::size_t ListTypeSize = 4;       // 'LIST' and 'RIFF' bodies start with a type
constexpr std::size_t MainHeaderSize = 56;    // AVIMAINHEADER without its chunk header
// Covers the stream fields read below: the last of them, the rate, starts at byte 24 and ends
// before byte 28.
constexpr std::size_t StreamHeaderMin = 48;   // AVISTREAMHEADER up to dwSampleSize
constexpr std::size_t BitmapHeaderSize = 40;  // BITMAPINFOHEADER
constexpr std::size_t PaletteEntrySize = 4;   // RGBQUAD: blue, green, red, reserved
constexpr std::uint32_t MaxPaletteSize = 256;
constexpr std::uint32_t BiRgb = 0;
constexpr std::uint32_t BiRle8 = 1;
// Alpha 255 in the top byte. With no colour bits added it is also plain black, which is how unset
// palette entries and 24-bit placeholder frames use it.
constexpr std::uint32_t Opaque = 0xFF000000u;

// Offsets inside the headers.
constexpr std::size_t AvihMicroSecPerFrame = 0;
constexpr std::size_t StrhType = 0;
constexpr std::size_t StrhScale = 20;
constexpr std::size_t StrhRate = 24;
constexpr std::size_t BiSize = 0;
constexpr std::size_t BiWidth = 4;
constexpr std::size_t BiHeight = 8;
constexpr std::size_t BiBitCount = 14;
constexpr std::size_t BiCompression = 16;
constexpr std::size_t BiClrUsed = 32;

// RLE8 escape codes: a zero count byte followed by one of these.
constexpr std::uint8_t RleEndOfLine = 0;
constexpr std::uint8_t RleEndOfBitmap = 1;
constexpr std::uint8_t RleDelta = 2;

using FourCC = std::array<char, 4>;

// The parameter has five elements because a literal carries a terminating zero; a literal that is
// not exactly four characters long does not compile.
constexpr FourCC code(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

constexpr FourCC Riff = code("RIFF");
constexpr FourCC AviType = code("AVI ");
constexpr FourCC List = code("LIST");
constexpr FourCC Hdrl = code("hdrl");
constexpr FourCC Avih = code("avih");
constexpr FourCC Strl = code("strl");
constexpr FourCC Strh = code("strh");
constexpr FourCC Strf = code("strf");
constexpr FourCC Movi = code("movi");
constexpr FourCC Rec = code("rec ");
constexpr FourCC Vids = code("vids");

// Raised inside the parser and turned into a ReadResult at the top.
struct ClipError {
    Error cause;
    std::string message;
};

// Being noreturn, it can stand as the last statement of a function that returns a value, as in
// readHeaders.
[[noreturn]] void fail(Error cause, std::string message) { throw ClipError{cause, std::move(message)}; }

// Needs at + 2 bytes in b. The bytes 18 00 (hex) give 24, whatever the byte order of the host.
std::uint16_t le16(Bytes b, std::size_t at) { return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)); }

// Needs at + 4 bytes in b. Each byte is widened to unsigned before its shift, since a byte of 0x80
// or more shifted by 24 as an int would run into the sign bit.
std::uint32_t le32(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
           (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Reads the same four bytes as two's complement: 0xFFFFFF10 becomes -240, the form in which a
// top-down height arrives.
std::int32_t leS32(Bytes b, std::size_t at) { return static_cast<std::int32_t>(le32(b, at)); }

FourCC codeAt(Bytes b, std::size_t at) {
    return {static_cast<char>(b[at]), static_cast<char>(b[at + 1]), static_cast<char>(b[at + 2]),
            static_cast<char>(b[at + 3])};
}

// A four-character code as text for messages; unprintable bytes as \xNN.
std::string quote(const FourCC& code) {
    std::string text = "'";
    for (char c : code) {
        // Plain char may be signed. Without this cast a byte such as 0xFF would be negative and
        // would print as eight hex digits instead of two.
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u < 0x7F) {
            text += c;
        } else {
            // Room for the backslash, the x, two digits and the terminating zero.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            text += hex;
        }
    }
    return text + "'";
}

// The body is a view without the eight header bytes and without the pad byte; it owns nothing.
struct Chunk {
    FourCC id;
    Bytes body;
};

// The chunks of a RIFF or LIST body (after its type). Each chunk's data is
// padded to an even size; a pad byte missing at the very end of the list is
// tolerated.
std::vector<Chunk> children(Bytes list, const std::string& where) {
    std::vector<Chunk> chunks;
    std::size_t pos = 0;
    while (pos < list.size()) {
        const std::size_t left = list.size() - pos;
        if (left < ChunkHeaderSize) {
            fail(Error::BadChunkSize,
                 "a chunk header in " + where + " is cut off after " + std::to_string(left) + " bytes");
        }
        const FourCC id = codeAt(list, pos);
        // Held in 64 bits so that adding the pad byte below cannot wrap, even for a claimed size
        // of 0xFFFFFFFF.
        const std::uint64_t size = le32(list, pos + 4);
        // The subtraction cannot go below zero because a full header was just confirmed. Comparing
        // with what is left also avoids adding an unchecked size to the position.
        if (size > left - ChunkHeaderSize) {
            fail(Error::BadChunkSize, "chunk " + quote(id) + " in " + where + " claims " +
                                          std::to_string(size) + " bytes but only " +
                                          std::to_string(left - ChunkHeaderSize) + " are left");
        }
        chunks.push_back({id, list.subspan(pos + ChunkHeaderSize, static_cast<std::size_t>(size))});
        const std::uint64_t padded = size + (size & 1);
        // A body of 5 bytes at position 0 moves on by 8 + 6 = 14. If the list ends at 13, the
        // minimum stops there and the loop ends normally.
        pos = static_cast<std::size_t>(std::min<std::uint64_t>(pos + ChunkHeaderSize + padded, list.size()));
    }
    return chunks;
}

// The length test has to come before codeAt, which would otherwise read past a LIST body of fewer
// than four bytes. Such a chunk counts as a list of no type.
bool isList(const Chunk& c, const FourCC& type) {
    return c.id == List && c.body.size() >= ListTypeSize && codeAt(c.body, 0) == type;
}

// The chunks inside a LIST chunk that IsList has accepted.
std::vector<Chunk> listChildren(const Chunk& list) {
    return children(list.body.subspan(ListTypeSize), "LIST " + quote(codeAt(list.body, 0)));
}

struct VideoFormat {
    // Position among the 'strl' lists, counting streams of other types too. Frame chunks carry
    // this number in their names.
    int streamIndex = 0;
    int width = 0;
    int height = 0;        // always positive
    bool topDown = false;  // rows stored top to bottom (negative biHeight)
    std::uint16_t bitCount = 0;
    std::uint32_t compression = 0;
    // Sized for the full range of a byte, so a pixel index can be looked up without a check even
    // when the file states fewer colours.
    std::array<std::uint32_t, MaxPaletteSize> palette{};
    std::uint32_t microsecondsPerFrame = DefaultMicrosecondsPerFrame;
};

// Frame timing: the stream's exact rational rate first, the main header's
// rounded value second, then the default. Zero in either field means unset.
std::uint32_t frameDuration(std::uint32_t mainMicroseconds, std::uint32_t scale, std::uint32_t rate) {
    if (scale != 0 && rate != 0) {
        // The half rate added first rounds to the nearest microsecond: scale 1001 and rate 30000
        // give 33367. The product needs 64 bits, because it passes 32 bits from a scale of 4295
        // upwards.
        const std::uint64_t us = (static_cast<std::uint64_t>(scale) * 1'000'000 + rate / 2) / rate;
        // A scale of 1 with a rate of 3000000 rounds to 0 and is raised to 1, which keeps the
        // duration nonzero. A scale of 5000 with a rate of 1 would be 5000000000 and is held at
        // the 32-bit maximum.
        return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(us, 1, UINT32_MAX));
    }
    if (mainMicroseconds != 0) {
        return mainMicroseconds;
    }
    return DefaultMicrosecondsPerFrame;
}

// Fills the picture part of the format; the stream index and the timing are set by readHeaders.
// The length check comes first because the fixed offsets below rely on it.
void readBitmapHeader(Bytes strf, VideoFormat& format) {
    if (strf.size() < BitmapHeaderSize) {
        fail(Error::MissingFormat, "the video format 'strf' holds " + std::to_string(strf.size()) +
                                       " bytes, a bitmap header needs " + std::to_string(BitmapHeaderSize));
    }
    const std::uint32_t headerSize = le32(strf, BiSize);
    // Headers longer than 40 bytes are accepted, and the palette then starts after the stated
    // size. The upper bound keeps the later subtraction of headerSize from wrapping.
    if (headerSize < BitmapHeaderSize || headerSize > strf.size()) {
        fail(Error::BadHeader, "the bitmap header states a size of " + std::to_string(headerSize) +
                                   " bytes in a format chunk of " + std::to_string(strf.size()));
    }
    const std::int32_t width = leS32(strf, BiWidth);
    const std::int32_t height = leS32(strf, BiHeight);
    format.bitCount = le16(strf, BiBitCount);
    format.compression = le32(strf, BiCompression);

    if (format.compression != BiRgb && format.compression != BiRle8) {
        fail(Error::UnsupportedFormat, "compression " + quote(codeAt(strf, BiCompression)) +
                                           " is not decoded (only uncompressed and RLE8)");
    }
    const bool depthOk =
        format.compression == BiRle8 ? format.bitCount == 8 : (format.bitCount == 8 || format.bitCount == 24);
    if (!depthOk) {
        fail(Error::UnsupportedFormat, std::to_string(format.bitCount) + "-bit " +
                                           (format.compression == BiRle8 ? "RLE8" : "uncompressed") +
                                           " frames are not decoded");
    }
    // INT32_MIN has no positive counterpart; it is rejected with the rest.
    if (width <= 0 || width > MaxDimension || height == 0 || height < -MaxDimension ||
        height > MaxDimension) {
        fail(Error::BadDimensions, "frame size " + std::to_string(width) + " x " + std::to_string(height) +
                                       " (width and height 1 to " + std::to_string(MaxDimension) + ")");
    }
    // decodeRle8 counts rows upwards from the bottom and decode flips the result without looking
    // at topDown, so this combination has to stop here.
    if (height < 0 && format.compression == BiRle8) {
        fail(Error::BadDimensions, "an RLE8 bitmap cannot be stored top-down (negative height)");
    }
    format.width = width;
    // The range check above leaves at least -4096 here, so the negation cannot overflow. A stored
    // -240 becomes height 240 with topDown set.
    format.height = height < 0 ? -height : height;
    format.topDown = height < 0;

    // Entries beyond the stated colours stay opaque black, so a pixel that uses one still gets a
    // defined value.
    format.palette.fill(Opaque);
    if (format.bitCount == 8) {
        const std::uint32_t used = le32(strf, BiClrUsed);
        // Zero stands for a full table of 256 entries, not for an empty palette.
        const std::uint32_t colours = used == 0 ? MaxPaletteSize : used;
        if (colours > MaxPaletteSize) {
            fail(Error::BadHeader, "the palette states " + std::to_string(colours) + " colours, at most 256");
        }
        // The division drops a partial last entry. A format chunk of 1064 bytes with a 40-byte
        // header has room for 1024 / 4 = 256 colours.
        const std::size_t room = (strf.size() - headerSize) / PaletteEntrySize;
        if (room < colours) {
            fail(Error::BadHeader, "the palette holds " + std::to_string(room) + " of its " +
                                       std::to_string(colours) + " colours");
        }
        for (std::uint32_t i = 0; i < colours; ++i) {
            const std::size_t at = headerSize + i * PaletteEntrySize;
            // Reorders blue, green, red into 0xFFRRGGBB and ignores the reserved byte: 10 20 30 00
            // (hex) becomes 0xFF302010.
            format.palette[i] = Opaque | (static_cast<std::uint32_t>(strf[at + 2]) << 16) |
                                (static_cast<std::uint32_t>(strf[at + 1]) << 8) | strf[at];
        }
    }
}

// Finds the first video stream in 'hdrl' and reads its headers.
VideoFormat readHeaders(const Chunk& hdrl) {
    // This local hides the function of the same name for the rest of the body; nested lists are
    // opened through listChildren.
    const std::vector<Chunk> children = listChildren(hdrl);
    const auto avih =
        std::find_if(children.begin(), children.end(), [](const Chunk& c) { return c.id == Avih; });
    // The main header is required even when the stream states its own rate and the value read from
    // it goes unused.
    if (avih == children.end()) {
        fail(Error::MissingHeader, "no main header 'avih'");
    }
    if (avih->body.size() < MainHeaderSize) {
        fail(Error::BadHeader, "the main header 'avih' holds " + std::to_string(avih->body.size()) +
                                   " bytes, needs " + std::to_string(MainHeaderSize));
    }
    const std::uint32_t mainMicroseconds = le32(avih->body, AvihMicroSecPerFrame);

    int streamIndex = 0;
    for (const Chunk& c : children) {
        // Other chunks are passed over without advancing the counter, so they do not shift the
        // stream numbers. With an audio list first and a video list second, the video stream is 1
        // and its frames are named '01db' or '01dc'.
        if (!isList(c, Strl)) {
            continue;
        }
        const std::vector<Chunk> parts = listChildren(c);
        const auto strh =
            std::find_if(parts.begin(), parts.end(), [](const Chunk& p) { return p.id == Strh; });
        // Streams ahead of the video stream need a valid header too, since their type is read from
        // it. Streams after the first video stream are not examined.
        if (strh == parts.end()) {
            fail(Error::MissingHeader, "stream " + std::to_string(streamIndex) + " has no header 'strh'");
        }
        if (strh->body.size() < StreamHeaderMin) {
            fail(Error::BadHeader, "the stream header 'strh' of stream " + std::to_string(streamIndex) +
                                       " holds " + std::to_string(strh->body.size()) + " bytes, needs " +
                                       std::to_string(StreamHeaderMin));
        }
        if (codeAt(strh->body, StrhType) == Vids) {
            const auto strf =
                std::find_if(parts.begin(), parts.end(), [](const Chunk& p) { return p.id == Strf; });
            if (strf == parts.end()) {
                fail(Error::MissingFormat, "the video stream has no format 'strf'");
            }
            VideoFormat format;
            format.streamIndex = streamIndex;
            readBitmapHeader(strf->body, format);
            format.microsecondsPerFrame =
                frameDuration(mainMicroseconds, le32(strh->body, StrhScale), le32(strh->body, StrhRate));
            return format;
        }
        ++streamIndex;
    }
    fail(Error::NoVideoStream, "no video stream in " + std::to_string(streamIndex) + " stream(s)");
}

// Frame chunks are named after their stream: two decimal digits, then 'db'
// (uncompressed) or 'dc' (compressed). Writers mix the two, so both count.
bool isFrameChunk(const FourCC& id, int streamIndex) {
    // The number is compared as two characters with a leading zero: stream 7 gives '0' and '7',
    // stream 12 gives '1' and '2'.
    const char tens = static_cast<char>('0' + streamIndex / 10);
    const char ones = static_cast<char>('0' + streamIndex % 10);
    return id[0] == tens && id[1] == ones && id[2] == 'd' && (id[3] == 'b' || id[3] == 'c');
}

// The frame chunks of the video stream, in file order, looking inside
// 'rec ' groups as well.
void collectFrames(const std::vector<Chunk>& chunks, int streamIndex, bool insideRec,
                   std::vector<Bytes>& frames) {
    for (const Chunk& c : chunks) {
        // Groups are opened one level deep only, which bounds the recursion whatever the file
        // nests. A 'rec ' list inside another falls through to the name test, where 'LIST' does
        // not match, and is skipped.
        if (!insideRec && isList(c, Rec)) {
            collectFrames(listChildren(c), streamIndex, true, frames);
        } else if (isFrameChunk(c.id, streamIndex)) {
            // Empty bodies are kept as well, because decode treats them as a repeated frame and
            // the clip's timing counts them.
            frames.push_back(c.body);
        }
    }
}

std::string frameLabel(std::size_t frame) { return "frame " + std::to_string(frame) + ": "; }

// Uncompressed frames: rows padded to four bytes, bottom-up unless the height
// was negative. 8-bit rows hold palette indices, 24-bit rows blue-green-red.
void decodeUncompressed(Bytes data, const VideoFormat& f, std::size_t frame,
                        std::vector<std::uint32_t>& out) {
    const std::size_t bytesPerPixel = f.bitCount / 8;
    // Rounds up to a multiple of four: a 24-bit row 5 pixels wide has 15 bytes of data and takes
    // (15 + 3) & ~3 = 16.
    const std::size_t stride = (static_cast<std::size_t>(f.width) * bytesPerPixel + 3) & ~std::size_t{3};
    const std::size_t needed = stride * static_cast<std::size_t>(f.height);
    // Only a shortage is an error; bytes beyond the needed size are ignored. This one check covers
    // the row reads below.
    if (data.size() < needed) {
        fail(Error::BadFrameData, frameLabel(frame) + "holds " + std::to_string(data.size()) +
                                      " bytes, an uncompressed frame needs " + std::to_string(needed));
    }
    for (int y = 0; y < f.height; ++y) {
        // Output row y comes from the mirrored stored row when the data is bottom-up: at height
        // 240, output row 0 is read from stored row 239.
        const int row = f.topDown ? y : f.height - 1 - y;
        const std::uint8_t* src = data.data() + static_cast<std::size_t>(row) * stride;
        std::uint32_t* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width);
        if (bytesPerPixel == 1) {
            for (int x = 0; x < f.width; ++x) {
                dst[x] = f.palette[src[x]];
            }
        } else {
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t* p = src + 3 * x;
                dst[x] = Opaque | (static_cast<std::uint32_t>(p[2]) << 16) |
                         (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
            }
        }
    }
}

// RLE8 frames are drawn over the previous frame's indices (held in indices,
// bottom row first): pixels that no code reaches keep their value, which is
// how delta frames leave unchanged areas alone.
//   count > 0, value        count pixels of value
//   0, 0                    end of line: next row, column 0
//   0, 1                    end of bitmap
//   0, 2, dx, dy            move right dx and up dy
//   0, n (n >= 3), n bytes  n literal indices, padded to an even byte count
// Data that ends without an end-of-bitmap code ends the frame there.
void decodeRle8(Bytes data, const VideoFormat& f, std::size_t frame, std::vector<std::uint8_t>& indices) {
    const std::size_t width = static_cast<std::size_t>(f.width);
    const std::size_t height = static_cast<std::size_t>(f.height);
    // x stays within 0 to width throughout and may equal width after a full row. y counts from the
    // bottom and may run past the last row through end-of-line codes, which matters only if pixels
    // follow.
    std::size_t x = 0;
    std::size_t y = 0;
    std::size_t pos = 0;
    // Has to precede each write to the canvas, as the fill and the copy check nothing themselves.
    // The row is tested first; width - x cannot wrap because runs and moves keep x at or below
    // width.
    auto checkRun = [&](std::size_t count) {
        if (y >= height) {
            fail(Error::BadFrameData, frameLabel(frame) + "pixels continue above the top row");
        }
        if (count > width - x) {
            fail(Error::BadFrameData, frameLabel(frame) + "a run of " + std::to_string(count) +
                                          " pixels from column " + std::to_string(x) +
                                          " passes the end of row " + std::to_string(y));
        }
    };
    // Does not return, since fail throws. The position reported is where the missing bytes should
    // have begun, which for moves and literals is after the two code bytes.
    auto cutOff = [&]() {
        fail(Error::BadFrameData,
             frameLabel(frame) + "the RLE data ends inside a code at byte " + std::to_string(pos));
    };
    while (pos < data.size()) {
        if (data.size() - pos < 2) {
            cutOff();
        }
        const std::uint8_t count = data[pos];
        const std::uint8_t code = data[pos + 1];
        pos += 2;
        if (count > 0) {
            checkRun(count);
            // The canvas is one flat array: at width 320, column 10 of row 2 is element 650.
            std::fill_n(indices.begin() + static_cast<std::ptrdiff_t>(y * width + x), count, code);
            x += count;
        } else if (code == RleEndOfLine) {
            x = 0;
            // No limit is tested here, so an end-of-line code after the top row is accepted when
            // no pixels come after it.
            ++y;
        } else if (code == RleEndOfBitmap) {
            return;
        } else if (code == RleDelta) {
            if (data.size() - pos < 2) {
                cutOff();
            }
            const std::size_t dx = data[pos];
            const std::size_t dy = data[pos + 1];
            pos += 2;
            // The minimum protects the subtraction when y is already past the top: the room
            // upwards is then 0 and only dy = 0 passes. A move may land exactly on the right or
            // top edge, where checkRun rejects any pixels.
            if (dx > width - x || dy > height - std::min(y, height)) {
                fail(Error::BadFrameData, frameLabel(frame) + "a move by (" + std::to_string(dx) + ", " +
                                              std::to_string(dy) + ") from column " + std::to_string(x) +
                                              " of row " + std::to_string(y) + " leaves the bitmap");
            }
            x += dx;
            y += dy;
        } else {
            const std::size_t literal = code;
            // Three literals occupy four bytes. Unlike the pad byte of a chunk at the end of a
            // list, this one must be present, or the code counts as cut off.
            const std::size_t padded = literal + (literal & 1);
            if (data.size() - pos < padded) {
                cutOff();
            }
            checkRun(literal);
            std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(pos), literal,
                        indices.begin() + static_cast<std::ptrdiff_t>(y * width + x));
            // The column advances by the literals alone, while the read position also skips the
            // pad byte.
            x += literal;
            pos += padded;
        }
    }
}

Clip decode(Bytes bytes) {
    if (bytes.size() < ChunkHeaderSize + ListTypeSize) {
        // Separates a short file of another kind from a short AVI: 4 to 11 bytes with a different
        // signature are NotAvi, and fewer than 4 bytes are Truncated.
        if (bytes.size() >= 4 && codeAt(bytes, 0) != Riff) {
            fail(Error::NotAvi, "not a RIFF file");
        }
        fail(Error::Truncated, "only " + std::to_string(bytes.size()) + " bytes, shorter than a RIFF header");
    }
    if (codeAt(bytes, 0) != Riff || codeAt(bytes, 8) != AviType) {
        fail(Error::NotAvi, "not a RIFF 'AVI ' file");
    }
    const std::uint64_t riffSize = le32(bytes, 4);
    // The declared size includes the four-byte type, so a smaller value would make the subtraction
    // for the chunk list wrap.
    if (riffSize < ListTypeSize) {
        fail(Error::BadChunkSize, "the RIFF chunk claims " + std::to_string(riffSize) + " bytes");
    }
    // Only a file shorter than declared is refused. Bytes after the end of the RIFF chunk are left
    // out of the view built next.
    if (riffSize > bytes.size() - ChunkHeaderSize) {
        fail(Error::Truncated, "the file holds " + std::to_string(bytes.size() - ChunkHeaderSize) +
                                   " of the " + std::to_string(riffSize) + " bytes its RIFF header declares");
    }
    const std::vector<Chunk> top = children(
        bytes.subspan(ChunkHeaderSize + ListTypeSize, static_cast<std::size_t>(riffSize) - ListTypeSize),
        "the RIFF chunk");
    const auto hdrl = std::find_if(top.begin(), top.end(), [](const Chunk& c) { return isList(c, Hdrl); });
    if (hdrl == top.end()) {
        fail(Error::MissingHeader, "no header list 'hdrl'");
    }
    const VideoFormat format = readHeaders(*hdrl);
    // Searched from the start again, so 'movi' may stand before or after 'hdrl'. The first list of
    // each type is used.
    const auto movi = std::find_if(top.begin(), top.end(), [](const Chunk& c) { return isList(c, Movi); });
    if (movi == top.end()) {
        fail(Error::MissingHeader, "no frame list 'movi'");
    }
    const std::vector<Chunk> moviChunks = listChildren(*movi);
    std::vector<Bytes> frameData;
    collectFrames(moviChunks, format.streamIndex, false, frameData);
    if (frameData.empty()) {
        fail(Error::NoFrames, "the video stream has no frames");
    }

    // Width and height are at most MaxDimension, so these products fit.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(format.width) * static_cast<std::uint64_t>(format.height);
    // Four bytes per pixel for each frame, plus one index per pixel. At 320 x 240 that is 307200
    // per frame plus 76800, so 436 frames pass and 437 do not. The test comes before any frame is
    // allocated, because even an empty chunk costs a full frame.
    const std::uint64_t decoded = frameData.size() * pixels * sizeof(std::uint32_t) + pixels;
    if (decoded > MaxDecodedBytes) {
        fail(Error::TooLarge, std::to_string(frameData.size()) + " frames of " +
                                  std::to_string(format.width) + " x " + std::to_string(format.height) +
                                  " would take " + std::to_string(decoded) + " bytes, more than " +
                                  std::to_string(MaxDecodedBytes));
    }

    Clip clip;
    clip.width = format.width;
    clip.height = format.height;
    clip.microsecondsPerFrame = format.microsecondsPerFrame;
    clip.frames.reserve(frameData.size());
    // Palettised frames share one index canvas (bottom row first) so that an
    // RLE8 delta or an empty chunk builds on the frame before it.
    const bool indexed = format.bitCount == 8;
    // Starts at index 0, so pixels that the first RLE8 frame does not reach take palette entry 0.
    // Only the RLE8 branch reads or writes this canvas; uncompressed 8-bit frames go straight to
    // the output.
    std::vector<std::uint8_t> indices(indexed ? static_cast<std::size_t>(pixels) : 0, 0);
    for (std::size_t i = 0; i < frameData.size(); ++i) {
        const Bytes data = frameData[i];
        if (data.empty()) {
            // An empty chunk repeats the previous frame (black before the first).
            if (clip.frames.empty()) {
                // For palettised clips the colour is palette entry 0, whatever it holds. That
                // matches the zeroed canvas, so a following delta frame builds on the picture
                // shown.
                clip.frames.emplace_back(static_cast<std::size_t>(pixels),
                                         indexed ? format.palette[0] : Opaque);
            } else {
                // The canvas is left as it is, so it still agrees with the repeated picture when
                // the next delta is drawn.
                clip.frames.push_back(clip.frames.back());
            }
            continue;
        }
        std::vector<std::uint32_t> out(static_cast<std::size_t>(pixels));
        if (format.compression == BiRle8) {
            decodeRle8(data, format, i, indices);
            for (int y = 0; y < format.height; ++y) {
                // The canvas has its bottom row first and the output its top row first, hence the
                // mirrored row. The indices stay in the canvas for the next frame; only the
                // looked-up colours go into the clip.
                const std::uint8_t* src = indices.data() + static_cast<std::size_t>(format.height - 1 - y) *
                                                               static_cast<std::size_t>(format.width);
                std::uint32_t* dst =
                    out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(format.width);
                for (int x = 0; x < format.width; ++x) {
                    dst[x] = format.palette[src[x]];
                }
            }
        } else {
            decodeUncompressed(data, format, i, out);
        }
        clip.frames.push_back(std::move(out));
    }
    return clip;
}

}  // namespace

// The switch has no default, so compilers that warn about unhandled enumerators can point out a
// newly added cause. The final return serves values outside the enumeration.
const char* errorName(Error error) {
    switch (error) {
    case Error::None:
        return "no error";
    case Error::ReadFailed:
        return "read failed";
    case Error::NotAvi:
        return "not an AVI file";
    case Error::Truncated:
        return "truncated";
    case Error::BadChunkSize:
        return "bad chunk size";
    case Error::MissingHeader:
        return "missing header";
    case Error::BadHeader:
        return "bad header";
    case Error::NoVideoStream:
        return "no video stream";
    case Error::MissingFormat:
        return "missing video format";
    case Error::BadDimensions:
        return "bad dimensions";
    case Error::UnsupportedFormat:
        return "unsupported format";
    case Error::TooLarge:
        return "too large";
    case Error::NoFrames:
        return "no frames";
    case Error::BadFrameData:
        return "bad frame data";
    }
    return "unknown error";
}

ReadResult parseClip(std::span<const std::uint8_t> bytes) {
    ReadResult result;
    try {
        // The clip is assigned only once decode has returned, so a failure in a late frame leaves
        // it empty and hands out no partial frames. Exceptions of other types, such as a failed
        // allocation, pass on to the caller.
        result.clip = decode(bytes);
    } catch (const ClipError& e) {
        result.error = e.cause;
        result.message = e.message;
    }
    return result;
}

ReadResult readClipFile(const std::string& path) {
    auto failed = [](Error cause, std::string message) {
        ReadResult result;
        result.error = cause;
        result.message = std::move(message);
        return result;
    };
    // Opened as every file the program reads: a named pipe, a device or a
    // socket in place of the clip is refused at once instead of waiting.
    const sys::OpenResult opened = sys::openRegularFile(path.c_str(), O_RDONLY);
    if (!opened.ok()) {
        return failed(Error::ReadFailed, "cannot open: " + sys::describeOpenFailure(opened));
    }
    // Closes the descriptor on each way out from here, exceptions included. It is created after
    // the open check, so it holds only a descriptor that was really opened.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } const closer{opened.fd};
    // Read in pieces up to one byte past the limit, so that a file that grows
    // while it is read cannot make us misjudge.
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t Piece = 64 * 1024;
    // A file of exactly the limit gets one more pass, which reads nothing and ends the loop. A
    // longer one leaves the loop with more than the limit held, and the test below it refuses the
    // file.
    while (bytes.size() <= MaxFileBytes) {
        const std::size_t have = bytes.size();
        // The buffer grows by a whole piece before the read and is trimmed afterwards to what
        // arrived, so short reads leave no gap of zeros.
        bytes.resize(have + Piece);
        const ssize_t got = ::read(opened.fd, bytes.data() + have, Piece);
        if (got < 0 && errno == EINTR) {
            // A read interrupted by a signal delivered nothing. Without taking the piece back, its
            // zero bytes would stay in the middle of the data when the read is repeated.
            bytes.resize(have);
            continue;
        }
        if (got < 0) {
            return failed(Error::ReadFailed, std::string("cannot read: ") + std::strerror(errno));
        }
        bytes.resize(have + static_cast<std::size_t>(got));
        if (got == 0) {
            break;
        }
    }
    if (bytes.size() > MaxFileBytes) {
        return failed(Error::TooLarge, "the file is larger than " + std::to_string(MaxFileBytes) + " bytes");
    }
    // The buffer lives until parseClip returns, which the chunk views need. The result holds its
    // own pixels and message and keeps no view of it.
    return parseClip(bytes);
}

}  // namespace avi
