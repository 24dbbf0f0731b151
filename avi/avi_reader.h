// Reads an AVI clip and decodes every frame of its video stream.
//
// What is decoded: the first video stream of a RIFF 'AVI ' file whose frames
// are 8-bit palettised BI_RGB, 24-bit BI_RGB or 8-bit RLE8 bitmaps. Audio
// streams, 'JUNK', 'idx1' and palette-change chunks are skipped; frames are
// taken in the order they appear in the 'movi' list.
//
// Nothing in a clip is trusted: every size is checked against its container
// and against the limits below before it is used. A clip that breaks a rule
// yields an Error and a message; the reader never reads outside the buffer it
// was given.
//
// The reader depends on the standard library and the system helpers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace avi {

// Largest width or height a clip may declare.
inline constexpr int MaxDimension = 4096;
// Largest amount of memory the decoded frames of one clip may take.
inline constexpr std::uint64_t MaxDecodedBytes = 128ull * 1024 * 1024;
// Largest file readClipFile accepts.
inline constexpr std::uint64_t MaxFileBytes = 64ull * 1024 * 1024;
// Frame duration used when the clip states no frame rate (15 frames a second).
inline constexpr std::uint32_t DefaultMicrosecondsPerFrame = 66'667;

// Why a clip could not be read. Each cause has one meaning.
enum class Error {
    None,
    ReadFailed,         // the file could not be opened or read
    NotAvi,             // no RIFF 'AVI ' signature
    Truncated,          // the data ends before the RIFF chunk that holds it
    BadChunkSize,       // a chunk claims more bytes than the list around it holds
    MissingHeader,      // no 'hdrl' list, 'avih' header or 'movi' list
    BadHeader,          // 'avih', 'strh' or the bitmap header is too short or inconsistent
    NoVideoStream,      // no stream of type 'vids'
    MissingFormat,      // the video stream has no 'strf' bitmap header
    BadDimensions,      // width or height zero, negative where not allowed, or above MaxDimension
    UnsupportedFormat,  // a compression or bit depth this reader does not decode
    TooLarge,           // the decoded frames or the file would exceed the limits above
    NoFrames,           // the video stream has no frame chunks
    BadFrameData,       // a frame is too short, or its RLE codes leave the bitmap
};

// A short name for a cause ("truncated", "bad frame data", ...).
const char* errorName(Error error);

// The decoded clip.
struct Clip {
    int width = 0;
    int height = 0;
    // From the video stream's dwScale / dwRate when both are set, else from
    // the main header's dwMicroSecPerFrame, else the default; never zero.
    std::uint32_t microsecondsPerFrame = DefaultMicrosecondsPerFrame;
    // One entry per frame, each width * height pixels, rows top to bottom,
    // every pixel 0xFFRRGGBB (opaque).
    std::vector<std::vector<std::uint32_t>> frames;

    int frameCount() const { return static_cast<int>(frames.size()); }
};

// The outcome of reading a clip: on success error is None, message is empty
// and clip holds at least one frame; otherwise clip is empty and message says
// what is wrong (for example "frame 3: a run of 9 pixels passes the end of
// row 12").
struct ReadResult {
    Error error = Error::None;
    std::string message;
    Clip clip;

    bool ok() const { return error == Error::None; }
};

// Parses a whole clip held in memory.
ReadResult parseClip(std::span<const std::uint8_t> bytes);

// Reads the file at path (at most MaxFileBytes) and parses it. A file that
// cannot be opened or read gives Error::ReadFailed with the system's reason;
// so does anything but a regular file (a folder, a named pipe, a device, a
// socket), which is refused without waiting.
ReadResult readClipFile(const std::string& path);

}  // namespace avi
