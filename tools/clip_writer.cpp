#include "tools/clip_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace clipwriter {
namespace {

constexpr std::uint32_t BiRle8 = 1;
constexpr std::uint32_t AvifHasIndex = 0x10;
constexpr std::uint32_t AviifKeyFrame = 0x10;
constexpr std::uint32_t BitmapHeaderSize = 40;
constexpr std::size_t MaxRun = 255;     // a count byte
constexpr std::size_t MinAbsolute = 3;  // 0, 1 and 2 after a zero count are escapes
constexpr std::size_t DeltaCost = 4;    // bytes of a 0, 2, dx, dy move

// The silent audio stream of Layout::audioStreamFirst: 8-bit mono PCM.
constexpr std::uint32_t AudioRate = 11025;
constexpr std::size_t AudioChunkBytes = 11;  // odd on purpose: the chunk needs a pad byte

class Buffer {
public:
    void u8(std::uint8_t v) { bytes_.push_back(v); }
    void u16(std::uint16_t v) {
        u8(static_cast<std::uint8_t>(v));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void code(const char* fourcc) { bytes_.insert(bytes_.end(), fourcc, fourcc + 4); }
    void raw(const std::vector<std::uint8_t>& data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

    // Starts a chunk (or, with a type, a LIST / RIFF) and returns the offset
    // of its size field, which end() fills in.
    std::size_t begin(const char* id, const char* type = nullptr) {
        code(id);
        const std::size_t sizeAt = bytes_.size();
        u32(0);
        if (type) {
            code(type);
        }
        return sizeAt;
    }
    void end(std::size_t sizeAt) {
        const std::size_t size = bytes_.size() - sizeAt - 4;
        for (int i = 0; i < 4; ++i) {
            bytes_[sizeAt + i] = static_cast<std::uint8_t>(size >> (8 * i));
        }
        if (size & 1) {
            u8(0);
        }
    }
    void chunk(const char* id, const std::vector<std::uint8_t>& data) {
        const std::size_t at = begin(id);
        raw(data);
        end(at);
    }

    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

std::string streamChunkId(int stream, const char* kind) {
    std::string id(4, ' ');
    id[0] = static_cast<char>('0' + stream / 10);
    id[1] = static_cast<char>('0' + stream % 10);
    id[2] = kind[0];
    id[3] = kind[1];
    return id;
}

std::size_t rowStride(int width, int bytesPerPixel) {
    return (static_cast<std::size_t>(width) * bytesPerPixel + 3) & ~std::size_t{3};
}

void streamHeader(Buffer& b, const char* type, const char* handler, std::uint32_t scale, std::uint32_t rate,
                  std::uint32_t length, std::uint32_t bufferSize, std::uint32_t sampleSize, int width,
                  int height) {
    const std::size_t strh = b.begin("strh");
    b.code(type);
    b.code(handler);
    b.u32(0);  // flags
    b.u16(0);  // priority
    b.u16(0);  // language
    b.u32(0);  // initial frames
    b.u32(scale);
    b.u32(rate);
    b.u32(0);  // start
    b.u32(length);
    b.u32(bufferSize);
    b.u32(0xFFFFFFFFu);  // quality: default
    b.u32(sampleSize);
    b.u16(0);
    b.u16(0);
    b.u16(static_cast<std::uint16_t>(width));
    b.u16(static_cast<std::uint16_t>(height));
    b.end(strh);
}

// Codes pixels [from, to) of one row: repeats of two or more as runs, varied
// stretches of three or more as absolute runs, the rest as runs of one.
void codeRowSpan(const std::uint8_t* row, std::size_t from, std::size_t to, std::vector<std::uint8_t>& out) {
    auto runAt = [&](std::size_t i) {
        std::size_t n = 1;
        while (i + n < to && n < MaxRun && row[i + n] == row[i]) {
            ++n;
        }
        return n;
    };
    std::size_t i = from;
    while (i < to) {
        const std::size_t run = runAt(i);
        if (run >= 2) {
            out.push_back(static_cast<std::uint8_t>(run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        std::size_t j = i;
        while (j < to && j - i < MaxRun && runAt(j) < 2) {
            ++j;
        }
        const std::size_t n = j - i;
        if (n >= MinAbsolute) {
            out.push_back(0);
            out.push_back(static_cast<std::uint8_t>(n));
            out.insert(out.end(), row + i, row + j);
            if (n & 1) {
                out.push_back(0);
            }
        } else {
            for (std::size_t k = i; k < j; ++k) {
                out.push_back(1);
                out.push_back(row[k]);
            }
        }
        i = j;
    }
}

}  // namespace

std::vector<std::uint8_t> assemble(const Layout& layout) {
    const bool rle = layout.compression == BiRle8;
    const int videoStream = layout.audioStreamFirst ? 1 : 0;
    const int streams = videoStream + 1;
    const std::string frameId = streamChunkId(videoStream, rle ? "dc" : "db");
    const std::string audioId = streamChunkId(0, "wb");
    const int absHeight = std::abs(layout.height);
    std::size_t largest = 0;
    for (const auto& f : layout.frames) {
        largest = std::max(largest, f.size());
    }

    Buffer b;
    const std::size_t riff = b.begin("RIFF", "AVI ");
    const std::size_t hdrl = b.begin("LIST", "hdrl");
    const std::size_t avih = b.begin("avih");
    b.u32(layout.microsecondsPerFrame);
    b.u32(0);  // max bytes per second
    b.u32(0);  // padding granularity
    b.u32(layout.index ? AvifHasIndex : 0);
    b.u32(static_cast<std::uint32_t>(layout.frames.size()));
    b.u32(0);  // initial frames
    b.u32(static_cast<std::uint32_t>(streams));
    b.u32(static_cast<std::uint32_t>(largest));
    b.u32(static_cast<std::uint32_t>(layout.width));
    b.u32(static_cast<std::uint32_t>(absHeight));
    for (int i = 0; i < 4; ++i) {
        b.u32(0);
    }
    b.end(avih);

    if (layout.audioStreamFirst) {
        const std::size_t strl = b.begin("LIST", "strl");
        streamHeader(b, "auds", "\0\0\0\0", 1, AudioRate, static_cast<std::uint32_t>(AudioChunkBytes), 0, 1,
                     0, 0);
        const std::size_t strf = b.begin("strf");
        b.u16(1);  // PCM
        b.u16(1);  // mono
        b.u32(AudioRate);
        b.u32(AudioRate);
        b.u16(1);  // block align
        b.u16(8);  // bits per sample
        b.u16(0);  // no extra format bytes
        b.end(strf);
        b.end(strl);
    }

    const std::size_t strl = b.begin("LIST", "strl");
    streamHeader(b, "vids", rle ? "mrle" : "DIB ", layout.scale, layout.rate,
                 static_cast<std::uint32_t>(layout.frames.size()), static_cast<std::uint32_t>(largest), 0,
                 layout.width, absHeight);
    const std::size_t strf = b.begin("strf");
    b.u32(BitmapHeaderSize);
    b.u32(static_cast<std::uint32_t>(layout.width));
    b.u32(static_cast<std::uint32_t>(layout.height));
    b.u16(1);  // planes
    b.u16(layout.bitCount);
    b.u32(layout.compression);
    b.u32(rle ? 0 : static_cast<std::uint32_t>(rowStride(layout.width, layout.bitCount / 8) * absHeight));
    b.u32(0);  // pixels per metre, x
    b.u32(0);  // pixels per metre, y
    b.u32(static_cast<std::uint32_t>(layout.palette.size()));
    b.u32(0);  // important colours: all
    for (std::uint32_t rgb : layout.palette) {
        b.u8(static_cast<std::uint8_t>(rgb));
        b.u8(static_cast<std::uint8_t>(rgb >> 8));
        b.u8(static_cast<std::uint8_t>(rgb >> 16));
        b.u8(0);
    }
    b.end(strf);
    b.end(strl);
    if (layout.junk) {
        b.chunk("JUNK", std::vector<std::uint8_t>(13, 0));
    }
    b.end(hdrl);

    if (layout.junk) {
        b.chunk("JUNK", std::vector<std::uint8_t>(30, 0));
    }

    struct IndexEntry {
        std::string id;
        std::uint32_t flags;
        std::uint32_t offset;
        std::uint32_t size;
    };
    std::vector<IndexEntry> index;
    const std::size_t movi = b.begin("LIST", "movi");
    const std::size_t moviStart = movi + 4;  // index offsets count from the 'movi' type
    auto add = [&](const std::string& id, const std::vector<std::uint8_t>& data, std::uint32_t flags) {
        index.push_back({id, flags, static_cast<std::uint32_t>(b.size() - moviStart),
                         static_cast<std::uint32_t>(data.size())});
        b.chunk(id.c_str(), data);
    };
    if (layout.audioStreamFirst) {
        add(audioId, std::vector<std::uint8_t>(AudioChunkBytes, 0x80), AviifKeyFrame);
    }
    for (std::size_t i = 0; i < layout.frames.size(); ++i) {
        add(frameId, layout.frames[i], (i == 0 || !rle) ? AviifKeyFrame : 0);
    }
    b.end(movi);

    if (layout.index) {
        const std::size_t idx1 = b.begin("idx1");
        for (const IndexEntry& e : index) {
            b.code(e.id.c_str());
            b.u32(e.flags);
            b.u32(e.offset);
            b.u32(e.size);
        }
        b.end(idx1);
    }
    b.end(riff);
    return b.take();
}

std::vector<std::uint8_t> encodeIndexed(const std::vector<std::uint8_t>& picture, int width, int height) {
    const std::size_t stride = rowStride(width, 1);
    std::vector<std::uint8_t> out(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        const auto src = picture.begin() + static_cast<std::ptrdiff_t>(y) * width;
        std::copy(src, src + width, out.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * stride));
    }
    return out;
}

std::vector<std::uint8_t> encodeRgb(const std::vector<std::uint32_t>& picture, int width, int height) {
    const std::size_t stride = rowStride(width, 3);
    std::vector<std::uint8_t> out(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* dst = out.data() + (height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = picture[static_cast<std::size_t>(y) * width + x];
            dst[3 * x] = static_cast<std::uint8_t>(rgb);
            dst[3 * x + 1] = static_cast<std::uint8_t>(rgb >> 8);
            dst[3 * x + 2] = static_cast<std::uint8_t>(rgb >> 16);
        }
    }
    return out;
}

std::vector<std::uint8_t> encodeRle8(const std::vector<std::uint8_t>& picture,
                                     const std::vector<std::uint8_t>* previous, int width, int height) {
    std::vector<std::uint8_t> out;
    const std::size_t w = static_cast<std::size_t>(width);
    // The decoder's position: column x of row y, counting rows from the bottom.
    std::size_t x = 0;
    std::size_t y = 0;
    auto moveTo = [&](std::size_t toX, std::size_t toY) {
        if (toY > y && toX < x) {
            out.push_back(0);
            out.push_back(0);  // end of line
            x = 0;
            ++y;
        }
        while (toY > y || toX > x) {
            const std::size_t dx = std::min(MaxRun, toX - x);
            const std::size_t dy = std::min(MaxRun, toY - y);
            out.insert(out.end(), {0, 2, static_cast<std::uint8_t>(dx), static_cast<std::uint8_t>(dy)});
            x += dx;
            y += dy;
        }
    };
    for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
        const std::size_t top = static_cast<std::size_t>(height) - 1 - row;
        const std::uint8_t* cur = picture.data() + top * w;
        const std::uint8_t* old = previous ? previous->data() + top * w : nullptr;
        std::size_t i = 0;
        while (i < w) {
            if (old && cur[i] == old[i]) {
                ++i;
                continue;
            }
            // A changed stretch; short unchanged gaps are cheaper coded than skipped.
            std::size_t end = i + 1;
            while (end < w) {
                if (!old || cur[end] != old[end]) {
                    ++end;
                    continue;
                }
                std::size_t gap = end;
                while (gap < w && cur[gap] == old[gap]) {
                    ++gap;
                }
                if (gap == w || gap - end > DeltaCost) {
                    break;
                }
                end = gap;
            }
            moveTo(i, row);
            codeRowSpan(cur, i, end, out);
            x = end;
            i = end;
        }
    }
    out.push_back(0);
    out.push_back(1);  // end of bitmap
    return out;
}

std::vector<std::uint8_t> writeIndexedClip(const IndexedClip& clip, Encoding encoding) {
    Layout layout;
    layout.width = clip.width;
    layout.height = clip.height;
    layout.bitCount = 8;
    layout.compression = encoding == Encoding::Rle8 ? BiRle8 : 0;
    layout.palette = clip.palette;
    layout.microsecondsPerFrame = clip.microsecondsPerFrame;
    layout.scale = clip.microsecondsPerFrame;
    layout.rate = 1'000'000;
    for (std::size_t i = 0; i < clip.frames.size(); ++i) {
        if (encoding == Encoding::Rle8) {
            layout.frames.push_back(
                encodeRle8(clip.frames[i], i == 0 ? nullptr : &clip.frames[i - 1], clip.width, clip.height));
        } else {
            layout.frames.push_back(encodeIndexed(clip.frames[i], clip.width, clip.height));
        }
    }
    return assemble(layout);
}

std::vector<std::uint8_t> writeRgbClip(int width, int height, std::uint32_t microsecondsPerFrame,
                                       const std::vector<std::vector<std::uint32_t>>& frames) {
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = 24;
    layout.compression = 0;
    layout.microsecondsPerFrame = microsecondsPerFrame;
    layout.scale = microsecondsPerFrame;
    layout.rate = 1'000'000;
    for (const auto& f : frames) {
        layout.frames.push_back(encodeRgb(f, width, height));
    }
    return assemble(layout);
}

bool saveFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file) {
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
        return false;
    }
    return std::fflush(file.get()) == 0;
}

}  // namespace clipwriter
