// Writes AVI clips: the generator of Farvelo.avi uses it, and tests use it to
// make small clips (well-formed ones, and broken ones by editing the layout or
// the bytes). Standard library only.
//
// Two levels: assemble() writes exactly the layout it is given, headers and
// frame payloads as they are, so a test can put odd values in any field; the
// Encode* functions and Write*Clip() build well-formed clips from pictures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace clipwriter {

// What goes into the file, field by field.
struct Layout {
    int width = 0;
    int height = 0;                                 // written as biHeight: negative means top-down rows
    std::uint16_t bitCount = 8;                     // biBitCount
    std::uint32_t compression = 0;                  // biCompression: 0 uncompressed, 1 RLE8
    std::vector<std::uint32_t> palette;             // 0xRRGGBB entries written after the bitmap header
    std::uint32_t microsecondsPerFrame = 0;         // avih dwMicroSecPerFrame
    std::uint32_t scale = 0;                        // strh dwScale
    std::uint32_t rate = 0;                         // strh dwRate (frames per second = rate / scale)
    std::vector<std::vector<std::uint8_t>> frames;  // frame chunk payloads, in order
    bool audioStreamFirst = false;  // a silent PCM stream ahead of the video, with its own chunks
    bool junk = false;              // 'JUNK' chunks inside 'hdrl' and before 'movi'
    bool index = true;              // an 'idx1' index after 'movi'
};

// The bytes of a RIFF 'AVI ' file for the layout. Frame chunks are '##dc'
// for RLE8 and '##db' otherwise, ## being the video stream's number.
std::vector<std::uint8_t> assemble(const Layout& layout);

// Frame payloads. Pictures are given top-down, width * height entries.
// Palette indices as uncompressed 8-bit rows: bottom-up, padded to 4 bytes.
std::vector<std::uint8_t> encodeIndexed(const std::vector<std::uint8_t>& picture, int width, int height);
// 0xRRGGBB pixels as uncompressed 24-bit rows: bottom-up, blue-green-red, padded to 4 bytes.
std::vector<std::uint8_t> encodeRgb(const std::vector<std::uint32_t>& picture, int width, int height);
// RLE8 codes for the picture. With a previous picture only the pixels that
// differ from it are coded (delta moves skip the rest); without one every
// pixel is coded. Repeats become runs, varied stretches absolute runs.
std::vector<std::uint8_t> encodeRle8(const std::vector<std::uint8_t>& picture,
                                     const std::vector<std::uint8_t>* previous, int width, int height);

enum class Encoding { Indexed8, Rle8 };

// A palettised clip from top-down index pictures. The timing goes into both
// avih and strh. With Rle8 the first frame is coded whole and every later
// frame as a delta on the one before.
struct IndexedClip {
    int width = 0;
    int height = 0;
    std::uint32_t microsecondsPerFrame = 0;
    std::vector<std::uint32_t> palette;  // 0xRRGGBB, at most 256
    std::vector<std::vector<std::uint8_t>> frames;
};
std::vector<std::uint8_t> writeIndexedClip(const IndexedClip& clip, Encoding encoding);

// A 24-bit uncompressed clip from top-down 0xRRGGBB pictures.
std::vector<std::uint8_t> writeRgbClip(int width, int height, std::uint32_t microsecondsPerFrame,
                                       const std::vector<std::vector<std::uint32_t>>& frames);

// Writes bytes to path, replacing the file; false when that fails.
bool saveFile(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace clipwriter
