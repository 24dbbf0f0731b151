// The AVI reader on clips made here by our clip writer: well-formed ones with
// pixel checks, and broken ones, each row of the table broken in one way.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "avi/avi_reader.h"
#include "tools/clip_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Indices = std::vector<std::uint8_t>;
using Pixels = std::vector<std::uint32_t>;
using avi::Error;

constexpr std::uint32_t Opaque = 0xFF000000u;

// Sixteen colours that differ in every channel.
std::vector<std::uint32_t> TestPalette() {
    std::vector<std::uint32_t> palette;
    for (std::uint32_t i = 0; i < 16; ++i) {
        palette.push_back(((i * 16 + 3) << 16) | ((255 - i * 13) << 8) | (i * 7 + 40));
    }
    return palette;
}

Pixels ToPixels(const Indices& picture, const std::vector<std::uint32_t>& palette) {
    Pixels out;
    for (std::uint8_t i : picture) {
        out.push_back(Opaque | palette.at(i));
    }
    return out;
}

// A picture with a bit of everything an RLE8 coder meets: a solid band
// (runs), a varied band (absolute runs) and a second solid band.
Indices Banded(int width, int height, int seed) {
    Indices picture(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t v = 1;
            if (x >= width / 3 && x < 2 * width / 3) {
                v = static_cast<std::uint8_t>((x * 7 + y * 3 + seed) % 16);
            } else if (x >= 2 * width / 3) {
                v = 2;
            }
            picture[static_cast<std::size_t>(y) * width + x] = v;
        }
    }
    return picture;
}

// Frames that change a little from one to the next, as RLE8 deltas code
// them: a moved block, an unchanged frame, a lone pixel in the top corner.
std::vector<Indices> DeltaFrames(int width, int height) {
    std::vector<Indices> frames{Banded(width, height, 0)};
    Indices next = frames.back();
    for (int y = 1; y < 3 && y < height; ++y) {
        for (int x = 2; x < 6 && x < width; ++x) {
            next[static_cast<std::size_t>(y) * width + x] = 9;
        }
    }
    frames.push_back(next);
    frames.push_back(next);
    next[static_cast<std::size_t>(width) - 1] = 5;
    frames.push_back(next);
    return frames;
}

struct GoodClip {
    const char* name;
    Bytes bytes;
    int width;
    int height;
    std::vector<Pixels> expected;
};

GoodClip IndexedClip(const char* name, int width, int height, clipwriter::Encoding encoding) {
    clipwriter::IndexedClip clip{width, height, 40'000, TestPalette(), DeltaFrames(width, height)};
    GoodClip good{name, clipwriter::writeIndexedClip(clip, encoding), width, height, {}};
    for (const Indices& f : clip.frames) {
        good.expected.push_back(ToPixels(f, clip.palette));
    }
    return good;
}

GoodClip RgbClip(const char* name, int width, int height) {
    std::vector<std::vector<std::uint32_t>> frames;
    for (int f = 0; f < 2; ++f) {
        Pixels picture;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                picture.push_back(
                    static_cast<std::uint32_t>((x * 40 + f) << 16 | (y * 30) << 8 | (x + y) * 11));
            }
        }
        frames.push_back(picture);
    }
    GoodClip good{name, clipwriter::writeRgbClip(width, height, 40'000, frames), width, height, {}};
    for (const Pixels& f : frames) {
        Pixels opaque;
        for (std::uint32_t p : f) {
            opaque.push_back(Opaque | p);
        }
        good.expected.push_back(opaque);
    }
    return good;
}

// Top-down rows (negative height): the rows are stored in the order shown.
GoodClip TopDownIndexedClip() {
    const int width = 7;
    const int height = 4;
    const Indices picture = Banded(width, height, 3);
    Indices flipped;
    for (int y = height - 1; y >= 0; --y) {
        flipped.insert(flipped.end(), picture.begin() + y * width, picture.begin() + (y + 1) * width);
    }
    clipwriter::Layout layout;
    layout.width = width;
    layout.height = -height;
    layout.palette = TestPalette();
    layout.frames = {clipwriter::encodeIndexed(flipped, width, height)};
    return {
        "indexed-top-down", clipwriter::assemble(layout), width, height, {ToPixels(picture, layout.palette)}};
}

// RLE8 codes written out by hand, so that the decoder is checked against the
// format itself and not only against our encoder. 6 x 3, bottom row first.
GoodClip HandCodedRleClip() {
    clipwriter::Layout layout;
    layout.width = 6;
    layout.height = 3;
    layout.compression = 1;
    layout.palette = TestPalette();
    layout.frames = {
        {
            3, 5,              // bottom row: 5 5 5
            0, 3, 1, 2, 3, 0,  // absolute run 1 2 3, padded to an even length
            0, 0,              // end of line
            6, 4,              // middle row: six 4s
            0, 0,              // end of line
            0, 2, 2, 0,        // move right by 2
            2, 7,              // top row: 7 7 at columns 2 and 3
            0, 1,              // end of bitmap
        },
        {
            0,
            2,
            5,
            1,  // delta: to column 5 of the middle row
            1,
            9,  // one 9
            0,
            1,
        },
        {},  // an empty chunk repeats the frame before
    };
    const Indices first = {
        0, 0, 7, 7, 0, 0,  //
        4, 4, 4, 4, 4, 4,  //
        5, 5, 5, 1, 2, 3,  //
    };
    Indices second = first;
    second[11] = 9;
    const auto palette = layout.palette;
    return {"rle8-hand-coded",
            clipwriter::assemble(layout),
            6,
            3,
            {ToPixels(first, palette), ToPixels(second, palette), ToPixels(second, palette)}};
}

GoodClip WithAudioAndJunk() {
    const int width = 9;
    const int height = 5;
    clipwriter::Layout layout;
    layout.width = width;
    layout.height = height;
    layout.compression = 1;
    layout.palette = TestPalette();
    layout.audioStreamFirst = true;
    layout.junk = true;
    layout.index = false;
    const auto frames = DeltaFrames(width, height);
    GoodClip good{"rle8-behind-an-audio-stream-with-junk", {}, width, height, {}};
    for (std::size_t i = 0; i < frames.size(); ++i) {
        layout.frames.push_back(
            clipwriter::encodeRle8(frames[i], i == 0 ? nullptr : &frames[i - 1], width, height));
        good.expected.push_back(ToPixels(frames[i], layout.palette));
    }
    good.bytes = clipwriter::assemble(layout);
    return good;
}

std::vector<GoodClip> GoodClips() {
    std::vector<GoodClip> clips;
    clips.push_back(IndexedClip("indexed-width-5-padded-rows", 5, 4, clipwriter::Encoding::Indexed8));
    clips.push_back(IndexedClip("indexed-width-8-no-padding", 8, 3, clipwriter::Encoding::Indexed8));
    clips.push_back(RgbClip("rgb24-width-3-padded-rows", 3, 4));
    clips.push_back(RgbClip("rgb24-width-4-no-padding", 4, 2));
    clips.push_back(IndexedClip("rle8-deltas-and-absolute-runs", 37, 9, clipwriter::Encoding::Rle8));
    clips.push_back(IndexedClip("rle8-rows-longer-than-one-run", 300, 260, clipwriter::Encoding::Rle8));
    clips.push_back(IndexedClip("rle8-widest-frame", avi::MaxDimension, 2, clipwriter::Encoding::Rle8));
    clips.push_back(TopDownIndexedClip());
    clips.push_back(HandCodedRleClip());
    clips.push_back(WithAudioAndJunk());
    return clips;
}

TEST(AviReader, DecodesWellFormedClipsPixelForPixel) {
    for (const GoodClip& c : GoodClips()) {
        SCOPED_TRACE(c.name);
        const avi::ReadResult r = avi::parseClip(c.bytes);
        ASSERT_TRUE(r.ok()) << avi::errorName(r.error) << ": " << r.message;
        EXPECT_TRUE(r.message.empty());
        EXPECT_EQ(r.clip.width, c.width);
        EXPECT_EQ(r.clip.height, c.height);
        ASSERT_EQ(r.clip.frameCount(), static_cast<int>(c.expected.size()));
        for (int f = 0; f < r.clip.frameCount(); ++f) {
            const Pixels& got = r.clip.frames[f];
            const Pixels& want = c.expected[f];
            ASSERT_EQ(got.size(), want.size()) << "frame " << f;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (got[i] != want[i]) {
                    ADD_FAILURE() << "frame " << f << " pixel (" << i % c.width << ", " << i / c.width
                                  << "): " << std::hex << got[i] << " instead of " << want[i];
                    break;
                }
            }
        }
    }
}

TEST(AviReader, RleEncoderUsesEveryKindOfCode) {
    // The round trips above only test delta moves and absolute runs if the
    // encoder emits them; this guards that.
    const auto frames = DeltaFrames(300, 260);
    const Bytes key = clipwriter::encodeRle8(frames[0], nullptr, 300, 260);
    const Bytes delta = clipwriter::encodeRle8(frames[3], &frames[2], 300, 260);
    auto has = [](const Bytes& codes, std::uint8_t escape) {
        for (std::size_t i = 0; i + 1 < codes.size(); i += 2) {
            if (codes[i] != 0) {
                continue;
            }
            if (codes[i + 1] == escape || (escape >= 3 && codes[i + 1] >= 3)) {
                return true;
            }
            if (codes[i + 1] == 2) {
                i += 2;
            } else if (codes[i + 1] >= 3) {
                i += codes[i + 1] + (codes[i + 1] & 1);
            }
        }
        return false;
    };
    EXPECT_TRUE(has(key, 3)) << "absolute run";
    EXPECT_TRUE(has(key, 0)) << "end of line";
    EXPECT_TRUE(has(delta, 2)) << "delta move";
    EXPECT_EQ(clipwriter::encodeRle8(frames[2], &frames[1], 300, 260), (Bytes{0, 1})) << "unchanged frame";
}

// ---- Editing a clip's chunk tree to break it ----

struct Node {
    std::string id;
    std::string type;  // for RIFF and LIST
    Bytes data;        // for other chunks
    std::vector<Node> children;

    bool isList() const { return id == "RIFF" || id == "LIST"; }
    const std::string& name() const { return isList() ? type : id; }
};

std::uint32_t Get32(const Bytes& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Reads chunks from a well-formed clip (our writer's output).
std::vector<Node> ParseNodes(const Bytes& b, std::size_t from, std::size_t to) {
    std::vector<Node> nodes;
    while (from + 8 <= to) {
        Node n;
        n.id.assign(b.begin() + from, b.begin() + from + 4);
        const std::size_t size = Get32(b, from + 4);
        const std::size_t body = from + 8;
        if (n.isList()) {
            n.type.assign(b.begin() + body, b.begin() + body + 4);
            n.children = ParseNodes(b, body + 4, body + size);
        } else {
            n.data.assign(b.begin() + body, b.begin() + body + size);
        }
        nodes.push_back(n);
        from = body + size + (size & 1);
    }
    return nodes;
}

void WriteNode(const Node& n, Bytes& out) {
    out.insert(out.end(), n.id.begin(), n.id.end());
    const std::size_t sizeAt = out.size();
    out.resize(out.size() + 4);
    if (n.isList()) {
        out.insert(out.end(), n.type.begin(), n.type.end());
        for (const Node& c : n.children) {
            WriteNode(c, out);
        }
    } else {
        out.insert(out.end(), n.data.begin(), n.data.end());
    }
    const std::size_t size = out.size() - sizeAt - 4;
    Put32(out, sizeAt, static_cast<std::uint32_t>(size));
    if (size & 1) {
        out.push_back(0);
    }
}

struct Tree {
    Node root;

    explicit Tree(const Bytes& b) { root = ParseNodes(b, 0, b.size()).at(0); }

    Bytes bytes() const {
        Bytes out;
        WriteNode(root, out);
        return out;
    }

    // The first node along a path of names such as "hdrl/strl/strf"; the
    // path may name a node's position among same-named siblings as "strl#1".
    Node& at(const std::string& path) {
        Node* n = &root;
        std::size_t start = 0;
        while (start <= path.size()) {
            const std::size_t slash = std::min(path.find('/', start), path.size());
            std::string name = path.substr(start, slash - start);
            int nth = 0;
            if (const auto hash = name.find('#'); hash != std::string::npos) {
                nth = std::atoi(name.c_str() + hash + 1);
                name.resize(hash);
            }
            Node* found = nullptr;
            for (Node& c : n->children) {
                if (c.name() == name && nth-- == 0) {
                    found = &c;
                    break;
                }
            }
            if (!found) {
                throw std::runtime_error("no node " + path);
            }
            n = found;
            start = slash + 1;
        }
        return *n;
    }

    void remove(const std::string& parent, const std::string& name) {
        auto& kids = (parent.empty() ? root : at(parent)).children;
        std::erase_if(kids, [&](const Node& c) { return c.name() == name; });
    }
};

// Offset of the first occurrence of a four-character code.
std::size_t Find(const Bytes& b, const char* code) {
    const auto it = std::search(b.begin(), b.end(), code, code + 4);
    if (it == b.end()) {
        throw std::runtime_error(std::string("no ") + code);
    }
    return static_cast<std::size_t>(it - b.begin());
}

// A small two-frame RLE8 clip, the base that the broken rows start from.
Bytes BaseRleClip() {
    clipwriter::IndexedClip clip{8, 4, 40'000, TestPalette(), {Banded(8, 4, 0), Banded(8, 4, 1)}};
    return clipwriter::writeIndexedClip(clip, clipwriter::Encoding::Rle8);
}

Bytes BaseIndexedClip() {
    clipwriter::IndexedClip clip{8, 4, 40'000, TestPalette(), {Banded(8, 4, 0), Banded(8, 4, 1)}};
    return clipwriter::writeIndexedClip(clip, clipwriter::Encoding::Indexed8);
}

// A clip of the given size whose one RLE8 frame has the given codes.
Bytes RleClipWithCodes(int width, int height, Bytes codes) {
    clipwriter::Layout layout;
    layout.width = width;
    layout.height = height;
    layout.compression = 1;
    layout.palette = TestPalette();
    layout.frames = {std::move(codes)};
    return clipwriter::assemble(layout);
}

Bytes Edit(Bytes base, const std::function<void(Tree&)>& edit) {
    Tree t(base);
    edit(t);
    return t.bytes();
}

Bytes Patch32(Bytes b, const char* code, std::size_t offsetAfterCode, std::uint32_t value) {
    Put32(b, Find(b, code) + offsetAfterCode, value);
    return b;
}

Bytes Cut(Bytes b, std::size_t size) {
    b.resize(size);
    return b;
}

// Offsets inside 'strf' counted from its four-character code.
constexpr std::size_t StrfBody = 8;
constexpr std::size_t StrfSize = 4;
constexpr std::size_t BiWidth = StrfBody + 4;
constexpr std::size_t BiHeight = StrfBody + 8;
constexpr std::size_t BiBitCount = StrfBody + 14;
constexpr std::size_t BiCompression = StrfBody + 16;
constexpr std::size_t BiClrUsed = StrfBody + 32;

Bytes SetBitCount(Bytes b, std::uint16_t bits) {
    const std::size_t at = Find(b, "strf") + BiBitCount;
    b[at] = static_cast<std::uint8_t>(bits);
    b[at + 1] = static_cast<std::uint8_t>(bits >> 8);
    return b;
}

struct BrokenClip {
    const char* name;
    Bytes bytes;
    Error error;
};

std::vector<BrokenClip> BrokenClips() {
    const Bytes rle = BaseRleClip();
    const Bytes indexed = BaseIndexedClip();
    const std::size_t firstFrame = Find(rle, "00dc");
    return {
        {"empty-file", {}, Error::Truncated},
        {"cut-inside-riff-header", Cut(rle, 6), Error::Truncated},
        {"cut-inside-avih", Cut(rle, Find(rle, "avih") + 20), Error::Truncated},
        {"cut-inside-strf-palette", Cut(rle, Find(rle, "strf") + 60), Error::Truncated},
        {"cut-inside-first-frame", Cut(rle, firstFrame + 12), Error::Truncated},
        {"cut-before-idx1", Cut(rle, Find(rle, "idx1")), Error::Truncated},
        {"cut-one-byte-short", Cut(rle, rle.size() - 1), Error::Truncated},
        {"riff-signature-wrong", Patch32(rle, "RIFF", 0, 0x58464952 /* RIFX */), Error::NotAvi},
        {"riff-of-wave-type", Patch32(rle, "AVI ", 0, 0x45564157 /* WAVE */), Error::NotAvi},
        {"short-non-riff-file", Bytes{'h', 'e', 'l', 'l', 'o'}, Error::NotAvi},
        {"riff-size-smaller-than-its-type", Patch32(rle, "RIFF", 4, 2), Error::BadChunkSize},
        {"hdrl-size-past-riff", Patch32(rle, "LIST", 4, 0x7FFFFFFF), Error::BadChunkSize},
        {"avih-size-overflowing", Patch32(rle, "avih", 4, 0xFFFFFFFF), Error::BadChunkSize},
        {"strf-size-past-strl", Patch32(rle, "strf", StrfSize, 0xFFFFFFF9), Error::BadChunkSize},
        {"frame-size-past-movi", Patch32(rle, "00dc", 4, 5000), Error::BadChunkSize},
        // A node with a two-letter id is written as six bytes: too few for a chunk header.
        {"chunk-header-cut-at-end-of-movi",
         Edit(rle,
              [](Tree& t) {
                  t.at("movi").children.push_back({"00", "", {}, {}});
              }),
         Error::BadChunkSize},
        {"no-hdrl", Edit(rle, [](Tree& t) { t.remove("", "hdrl"); }), Error::MissingHeader},
        {"no-avih", Edit(rle, [](Tree& t) { t.remove("hdrl", "avih"); }), Error::MissingHeader},
        {"no-strh", Edit(rle, [](Tree& t) { t.remove("hdrl/strl", "strh"); }), Error::MissingHeader},
        {"no-movi", Edit(rle, [](Tree& t) { t.remove("", "movi"); }), Error::MissingHeader},
        {"avih-too-short", Edit(rle, [](Tree& t) { t.at("hdrl/avih").data.resize(40); }), Error::BadHeader},
        {"strh-too-short", Edit(rle, [](Tree& t) { t.at("hdrl/strl/strh").data.resize(40); }),
         Error::BadHeader},
        {"bitmap-header-size-past-strf", Patch32(rle, "strf", StrfBody, 2000), Error::BadHeader},
        {"bitmap-header-size-below-40", Patch32(rle, "strf", StrfBody, 12), Error::BadHeader},
        {"palette-shorter-than-stated", Patch32(rle, "strf", BiClrUsed, 200), Error::BadHeader},
        {"palette-of-300-colours", Patch32(rle, "strf", BiClrUsed, 300), Error::BadHeader},
        {"palette-of-256-by-default-missing", Patch32(rle, "strf", BiClrUsed, 0), Error::BadHeader},
        {"only-an-audio-stream", Patch32(rle, "vids", 0, 0x73647561 /* auds */), Error::NoVideoStream},
        {"no-strf", Edit(rle, [](Tree& t) { t.remove("hdrl/strl", "strf"); }), Error::MissingFormat},
        {"strf-shorter-than-bitmap-header",
         Edit(rle, [](Tree& t) { t.at("hdrl/strl/strf").data.resize(30); }), Error::MissingFormat},
        {"zero-width", Patch32(rle, "strf", BiWidth, 0), Error::BadDimensions},
        {"negative-width", Patch32(rle, "strf", BiWidth, static_cast<std::uint32_t>(-8)),
         Error::BadDimensions},
        {"width-above-limit", Patch32(rle, "strf", BiWidth, avi::MaxDimension + 1), Error::BadDimensions},
        {"zero-height", Patch32(rle, "strf", BiHeight, 0), Error::BadDimensions},
        {"height-most-negative", Patch32(rle, "strf", BiHeight, 0x80000000u), Error::BadDimensions},
        {"height-above-limit", Patch32(indexed, "strf", BiHeight, avi::MaxDimension + 1),
         Error::BadDimensions},
        {"rle8-stored-top-down", Patch32(rle, "strf", BiHeight, static_cast<std::uint32_t>(-4)),
         Error::BadDimensions},
        {"compression-rle4", Patch32(rle, "strf", BiCompression, 2), Error::UnsupportedFormat},
        {"compression-fourcc", Patch32(rle, "strf", BiCompression, 0x47504A4D /* MJPG */),
         Error::UnsupportedFormat},
        {"uncompressed-16-bit", SetBitCount(indexed, 16), Error::UnsupportedFormat},
        {"uncompressed-4-bit", SetBitCount(indexed, 4), Error::UnsupportedFormat},
        {"rle8-with-24-bit", SetBitCount(rle, 24), Error::UnsupportedFormat},
        {"largest-frames-over-memory-limit",
         Patch32(Patch32(rle, "strf", BiWidth, avi::MaxDimension), "strf", BiHeight, avi::MaxDimension),
         Error::TooLarge},
        {"zero-frames", Edit(rle, [](Tree& t) { t.at("movi").children.clear(); }), Error::NoFrames},
        {"frames-of-another-stream",
         Edit(rle,
              [](Tree& t) {
                  for (Node& n : t.at("movi").children) {
                      n.id = "01dc";
                  }
              }),
         Error::NoFrames},
        {"uncompressed-frame-one-byte-short",
         Edit(indexed, [](Tree& t) { t.at("movi/00db#1").data.pop_back(); }), Error::BadFrameData},
        {"rle-run-past-row", RleClipWithCodes(8, 4, {6, 1, 3, 2, 0, 1}), Error::BadFrameData},
        {"rle-absolute-run-past-row", RleClipWithCodes(8, 4, {0, 9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1}),
         Error::BadFrameData},
        {"rle-run-above-top-row", RleClipWithCodes(8, 2, {0, 0, 0, 0, 1, 3}), Error::BadFrameData},
        {"rle-delta-past-right-edge", RleClipWithCodes(8, 4, {4, 1, 0, 2, 5, 0, 0, 1}), Error::BadFrameData},
        {"rle-delta-past-top", RleClipWithCodes(8, 4, {0, 2, 0, 5, 0, 1}), Error::BadFrameData},
        {"rle-cut-inside-escape", RleClipWithCodes(8, 4, {2, 1, 0}), Error::BadFrameData},
        {"rle-cut-inside-delta", RleClipWithCodes(8, 4, {0, 2, 1}), Error::BadFrameData},
        {"rle-cut-inside-absolute-run", RleClipWithCodes(8, 4, {0, 5, 1, 2, 3}), Error::BadFrameData},
        {"rle-cut-before-absolute-run-pad", RleClipWithCodes(8, 4, {0, 3, 1, 2, 3}), Error::BadFrameData},
    };
}

TEST(AviReader, RejectsBrokenClipsWithTheirCause) {
    for (const BrokenClip& c : BrokenClips()) {
        SCOPED_TRACE(c.name);
        const avi::ReadResult r = avi::parseClip(c.bytes);
        EXPECT_EQ(r.error, c.error) << avi::errorName(r.error) << ": " << r.message;
        EXPECT_FALSE(r.message.empty());
        EXPECT_EQ(r.clip.frameCount(), 0);
    }
}

TEST(AviReader, BrokenRowsStartFromAGoodClip) {
    for (const Bytes& base : {BaseRleClip(), BaseIndexedClip()}) {
        const avi::ReadResult r = avi::parseClip(base);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.clip.frameCount(), 2);
    }
}

TEST(AviReader, EveryPrefixOfAClipIsRejectedCleanly) {
    const Bytes clip = BaseRleClip();
    for (std::size_t size = 0; size < clip.size(); ++size) {
        const Bytes prefix(clip.begin(), clip.begin() + static_cast<std::ptrdiff_t>(size));
        const avi::ReadResult r = avi::parseClip(prefix);
        EXPECT_FALSE(r.ok()) << "prefix of " << size << " bytes";
    }
}

TEST(AviReader, TimingComesFromTheStreamThenTheMainHeader) {
    struct Timing {
        const char* name;
        std::uint32_t mainMicroseconds;
        std::uint32_t scale;
        std::uint32_t rate;
        std::uint32_t expected;
    };
    const Timing cases[] = {
        {"stream-rate-25", 0, 1, 25, 40'000},
        {"stream-rational-30000-1001", 0, 1001, 30000, 33'367},
        {"stream-wins-over-main-header", 100'000, 1, 20, 50'000},
        {"main-header-when-rate-zero", 70'000, 1, 0, 70'000},
        {"main-header-when-scale-zero", 70'000, 0, 15, 70'000},
        {"default-when-nothing-stated", 0, 0, 0, avi::DefaultMicrosecondsPerFrame},
        {"huge-scale-saturates", 0, 0xFFFFFFFF, 1, 0xFFFFFFFF},
        {"huge-rate-never-zero", 0, 1, 0xFFFFFFFF, 1},
    };
    for (const Timing& t : cases) {
        SCOPED_TRACE(t.name);
        clipwriter::Layout layout;
        layout.width = 4;
        layout.height = 1;
        layout.compression = 1;
        layout.palette = TestPalette();
        layout.microsecondsPerFrame = t.mainMicroseconds;
        layout.scale = t.scale;
        layout.rate = t.rate;
        layout.frames = {{4, 1, 0, 1}};
        const avi::ReadResult r = avi::parseClip(clipwriter::assemble(layout));
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(r.clip.microsecondsPerFrame, t.expected);
    }
}

TEST(AviReader, EmptyFirstChunkStartsFromIndexZeroOrBlack) {
    clipwriter::Layout layout;
    layout.width = 2;
    layout.height = 1;
    layout.palette = TestPalette();
    layout.frames = {{}, {3, 3, 0, 0}};
    const avi::ReadResult indexed = avi::parseClip(clipwriter::assemble(layout));
    ASSERT_TRUE(indexed.ok()) << indexed.message;
    EXPECT_EQ(indexed.clip.frames[0], (Pixels{Opaque | TestPalette()[0], Opaque | TestPalette()[0]}));
    EXPECT_EQ(indexed.clip.frames[1], (Pixels{Opaque | TestPalette()[3], Opaque | TestPalette()[3]}));

    layout.bitCount = 24;
    layout.palette.clear();
    layout.frames = {{}, {1, 2, 3, 4, 5, 6, 0, 0}};
    const avi::ReadResult rgb = avi::parseClip(clipwriter::assemble(layout));
    ASSERT_TRUE(rgb.ok()) << rgb.message;
    EXPECT_EQ(rgb.clip.frames[0], (Pixels{Opaque, Opaque}));
    EXPECT_EQ(rgb.clip.frames[1], (Pixels{0xFF030201u, 0xFF060504u}));
}

TEST(AviReader, ReadsFilesAndReportsThoseItCannotRead) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "farvelo-avi-reader-test";
    std::filesystem::create_directories(dir);
    const std::string good = (dir / "two-frames.avi").string();
    ASSERT_TRUE(clipwriter::saveFile(good, BaseRleClip()));

    const avi::ReadResult fromFile = avi::readClipFile(good);
    ASSERT_TRUE(fromFile.ok()) << fromFile.message;
    EXPECT_EQ(fromFile.clip.frames, avi::parseClip(BaseRleClip()).clip.frames);

    const avi::ReadResult missing = avi::readClipFile((dir / "missing.avi").string());
    EXPECT_EQ(missing.error, Error::ReadFailed);
    EXPECT_NE(missing.message.find(std::strerror(ENOENT)), std::string::npos) << missing.message;

    const avi::ReadResult directory = avi::readClipFile(dir.string());
    EXPECT_EQ(directory.error, Error::ReadFailed) << directory.message;

    // A named pipe with no writer would hold a plain open for ever.
    const std::string pipe = (dir / "pipe.avi").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const avi::ReadResult fromPipe = avi::readClipFile(pipe);
    EXPECT_EQ(fromPipe.error, Error::ReadFailed);
    EXPECT_NE(fromPipe.message.find("a named pipe"), std::string::npos) << fromPipe.message;

    std::filesystem::remove_all(dir);
}

}  // namespace
