// Generates Farvelo.avi, the clip the window plays while a job runs: a sheet
// of paper flies in an arc out of a yellow folder on the left into another on
// the right, one second, looping. The picture is drawn here from simple
// shapes, four by four samples per pixel for smooth edges, on the light grey
// of the window, and written as an 8-bit RLE8 clip with a small palette.
//
// Usage: make_clip <output.avi>
//        make_clip --seeds <folder>   (small clips of every kind we read, as
//                                      a starting corpus for the fuzzer)
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "tools/clip_writer.h"

namespace {

constexpr int Width = 272;
constexpr int Height = 80;
constexpr int Frames = 20;
constexpr std::uint32_t MicrosecondsPerFrame = 50'000;  // 20 frames a second: one second in all
constexpr int Samples = 4;                              // per pixel and axis

// The colours the scene is drawn with. Palette entries for the edges between
// two of them are added as blends.
enum Ink : std::uint8_t {
    Background,
    Shadow,
    FolderEdge,
    FolderBack,
    FolderInside,
    FolderFront,
    FolderLight,
    SheetEdge,
    Sheet,
    SheetFold,
    Text,
    InkCount
};

constexpr std::array<std::uint32_t, InkCount> InkRgb = {
    0xEFEFEF,  // Background: the window's light grey
    0xDCDCDC,  // Shadow under the folders
    0x9C6A0E,  // FolderEdge
    0xE2A11E,  // FolderBack
    0xC98B1A,  // FolderInside
    0xFFCC47,  // FolderFront
    0xFFE597,  // FolderLight
    0x7D7D7D,  // SheetEdge
    0xFFFFFF,  // Sheet
    0xD6D6D6,  // SheetFold
    0x8AA2BE,  // Text
};

struct Point {
    double x;
    double y;
};

// Signed distances, positive inside a shape.
double roundedBox(Point p, Point centre, double halfW, double halfH, double radius) {
    const double qx = std::abs(p.x - centre.x) - (halfW - radius);
    const double qy = std::abs(p.y - centre.y) - (halfH - radius);
    const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0);
    return radius - outside;
}

double ellipse(Point p, Point centre, double rx, double ry) {
    const double dx = (p.x - centre.x) / rx;
    const double dy = (p.y - centre.y) / ry;
    return (1.0 - std::sqrt(dx * dx + dy * dy)) * std::min(rx, ry);
}

// A convex polygon, corners in either order.
double convex(Point p, const std::vector<Point>& corners) {
    Point mid{0, 0};
    for (const Point& c : corners) {
        mid.x += c.x / corners.size();
        mid.y += c.y / corners.size();
    }
    double d = 1e9;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const Point a = corners[i];
        const Point b = corners[(i + 1) % corners.size()];
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        double nx = (a.y - b.y) / len;
        double ny = (b.x - a.x) / len;
        if ((mid.x - a.x) * nx + (mid.y - a.y) * ny < 0) {
            nx = -nx;
            ny = -ny;
        }
        d = std::min(d, (p.x - a.x) * nx + (p.y - a.y) * ny);
    }
    return d;
}

constexpr double EdgeWidth = 1.1;

// Paints ink where the shape is, its edge where it is thinner than EdgeWidth.
void layer(Ink& out, double distance, Ink fill, Ink edge) {
    if (distance >= 0) {
        out = distance < EdgeWidth ? edge : fill;
    }
}

// A folder lying open: back panel with a tab, sheets standing in it, and a
// front panel that opens slightly outwards. left is the folder's left edge.
struct Folder {
    double left;
    static constexpr double W = 70;
    static constexpr double Top = 36;    // top of the back panel
    static constexpr double Mouth = 47;  // top of the front panel
    static constexpr double Bottom = 74;

    Point centre() const { return {left + W / 2, (Mouth + Bottom) / 2}; }

    void back(Point p, Ink& ink) const {
        const double body = roundedBox(p, {left + W / 2, (Top + Bottom) / 2}, W / 2, (Bottom - Top) / 2, 3);
        const double tab = roundedBox(p, {left + 15, Top - 1}, 13, 5, 3);
        layer(ink, ellipse(p, {left + W / 2, Bottom + 1.5}, W / 2 + 5, 4), Shadow, Shadow);
        layer(ink, std::max(body, tab), FolderBack, FolderEdge);
        // The shaded inside, seen above the front panel.
        layer(ink, roundedBox(p, {left + W / 2, Mouth + 2}, W / 2 - 3, 6, 2), FolderInside, FolderInside);
    }

    // Two sheets already in the folder, standing a little askew.
    void sheets(Point p, Ink& ink) const {
        layer(ink, convex(p, {{left + 10, 60}, {left + 12, 40}, {left + 44, 42}, {left + 43, 60}}), Sheet,
              SheetEdge);
        layer(ink, convex(p, {{left + 26, 60}, {left + 28, 43}, {left + 60, 41}, {left + 61, 60}}), Sheet,
              SheetEdge);
    }

    void front(Point p, Ink& ink) const {
        const std::vector<Point> panel = {
            {left - 3, Mouth}, {left + W + 3, Mouth}, {left + W, Bottom}, {left, Bottom}};
        const double d = convex(p, panel);
        if (d >= 0) {
            // A light band just under the top edge catches the light.
            const bool nearTop = p.y - Mouth < EdgeWidth + 2.2 && d >= EdgeWidth;
            ink = d < EdgeWidth ? FolderEdge : nearTop ? FolderLight : FolderFront;
        }
    }
};

constexpr Folder LeftFolder{14};
constexpr Folder RightFolder{Width - 14 - Folder::W};

// The flying sheet: 24 x 30 with a folded top-right corner and lines of
// text, centred at `at`, turned by `angle` radians.
void flyingSheet(Point p, Point at, double angle, Ink& ink) {
    constexpr double HalfW = 12;
    constexpr double HalfH = 15;
    constexpr double Fold = 7;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const Point q{(p.x - at.x) * c + (p.y - at.y) * s, -(p.x - at.x) * s + (p.y - at.y) * c};
    if (std::abs(q.x) > HalfW + 2 || std::abs(q.y) > HalfH + 2) {
        return;
    }
    const double outline = convex(
        q,
        {{-HalfW, -HalfH}, {HalfW - Fold, -HalfH}, {HalfW, -HalfH + Fold}, {HalfW, HalfH}, {-HalfW, HalfH}});
    layer(ink, outline, Sheet, SheetEdge);
    if (outline < EdgeWidth) {
        return;
    }
    layer(ink, convex(q, {{HalfW - Fold, -HalfH}, {HalfW - Fold, -HalfH + Fold}, {HalfW, -HalfH + Fold}}),
          SheetFold, SheetEdge);
    constexpr std::array<double, 5> lineLengths = {10, 17, 15, 17, 11};
    for (std::size_t i = 0; i < lineLengths.size(); ++i) {
        const double y = -HalfH + 9 + 4.5 * i;
        const double start = -HalfW + 4;
        layer(ink, roundedBox(q, {start + lineLengths[i] / 2, y}, lineLengths[i] / 2, 0.9, 0.9), Text, Text);
    }
}

// Where the sheet is at s (0 .. 1 over the loop): from inside the left folder
// along a parabola into the right one, leaning forward as it rises and back
// as it comes down.
struct Flight {
    Point at;
    double angle;
};

Flight flightAt(double s) {
    const Point from = LeftFolder.centre();
    const Point to = RightFolder.centre();
    constexpr double Rise = 40;
    const double x = from.x + (to.x - from.x) * s;
    const double y = from.y - 4 * Rise * s * (1 - s);
    return {{x, y}, 0.35 * std::sin(2 * std::numbers::pi * s)};
}

Ink inkAt(Point p, const Flight& flight) {
    Ink ink = Background;
    LeftFolder.back(p, ink);
    RightFolder.back(p, ink);
    LeftFolder.sheets(p, ink);
    RightFolder.sheets(p, ink);
    flyingSheet(p, flight.at, flight.angle, ink);
    LeftFolder.front(p, ink);
    RightFolder.front(p, ink);
    return ink;
}

// How many of a pixel's samples fall on each ink.
using Coverage = std::array<std::uint8_t, InkCount>;

constexpr int Levels = 4;  // blend steps between two inks

std::uint32_t blend(std::uint32_t a, std::uint32_t b, int step) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int ca = (a >> shift) & 0xFF;
        const int cb = (b >> shift) & 0xFF;
        out |= static_cast<std::uint32_t>((ca * (Levels - step) + cb * step + Levels / 2) / Levels) << shift;
    }
    return out;
}

std::uint32_t average(const Coverage& cover) {
    std::array<int, 3> sum{};
    for (int i = 0; i < InkCount; ++i) {
        for (int k = 0; k < 3; ++k) {
            sum[k] += cover[i] * ((InkRgb[i] >> (8 * k)) & 0xFF);
        }
    }
    std::uint32_t out = 0;
    for (int k = 0; k < 3; ++k) {
        out |= static_cast<std::uint32_t>((sum[k] + Samples * Samples / 2) / (Samples * Samples)) << (8 * k);
    }
    return out;
}

int distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int k = 0; k < 3; ++k) {
        const int diff = static_cast<int>((a >> (8 * k)) & 0xFF) - static_cast<int>((b >> (8 * k)) & 0xFF);
        d += diff * diff;
    }
    return d;
}

// Turns per-pixel coverage into palette indices: the inks themselves first,
// then blends for every pair of inks that meet at an edge somewhere in the
// clip; a pixel where three inks meet takes the nearest entry.
struct Quantiser {
    std::vector<std::uint32_t> palette{InkRgb.begin(), InkRgb.end()};
    std::map<std::pair<int, int>, int> pairBase;  // first blend entry of a pair

    void learn(const Coverage& cover) {
        int a = -1;
        int b = -1;
        if (twoInks(cover, a, b) && !pairBase.contains({a, b})) {
            pairBase[{a, b}] = static_cast<int>(palette.size());
            for (int step = 1; step < Levels; ++step) {
                palette.push_back(blend(InkRgb[a], InkRgb[b], step));
            }
        }
    }

    std::uint8_t index(const Coverage& cover) const {
        int a = -1;
        int b = -1;
        for (int i = 0; i < InkCount; ++i) {
            if (cover[i] == Samples * Samples) {
                return static_cast<std::uint8_t>(i);
            }
        }
        if (twoInks(cover, a, b)) {
            const int step = (cover[b] * Levels + Samples * Samples / 2) / (Samples * Samples);
            if (step == 0) {
                return static_cast<std::uint8_t>(a);
            }
            if (step == Levels) {
                return static_cast<std::uint8_t>(b);
            }
            return static_cast<std::uint8_t>(pairBase.at({a, b}) + step - 1);
        }
        const std::uint32_t want = average(cover);
        std::size_t best = 0;
        for (std::size_t i = 1; i < palette.size(); ++i) {
            if (distance(palette[i], want) < distance(palette[best], want)) {
                best = i;
            }
        }
        return static_cast<std::uint8_t>(best);
    }

    static bool twoInks(const Coverage& cover, int& a, int& b) {
        int found = 0;
        for (int i = 0; i < InkCount; ++i) {
            if (cover[i] > 0) {
                (found == 0 ? a : b) = i;
                ++found;
            }
        }
        return found == 2;
    }
};

std::vector<Coverage> render(const Flight& flight) {
    std::vector<Coverage> pixels(static_cast<std::size_t>(Width) * Height);
    for (int y = 0; y < Height; ++y) {
        for (int x = 0; x < Width; ++x) {
            Coverage& cover = pixels[static_cast<std::size_t>(y) * Width + x];
            cover.fill(0);
            for (int sy = 0; sy < Samples; ++sy) {
                for (int sx = 0; sx < Samples; ++sx) {
                    const Point p{x + (sx + 0.5) / Samples, y + (sy + 0.5) / Samples};
                    ++cover[inkAt(p, flight)];
                }
            }
        }
    }
    return pixels;
}

// Tiny clips, one of each kind the reader decodes: 8-bit and 24-bit
// uncompressed with odd widths, RLE8 with deltas, and one behind an audio
// stream with 'JUNK' and no index.
bool writeSeeds(const std::string& folder) {
    constexpr int W = 5;
    constexpr int H = 3;
    const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    std::vector<std::vector<std::uint8_t>> pictures;
    std::vector<std::vector<std::uint32_t>> rgb;
    for (int f = 0; f < 3; ++f) {
        std::vector<std::uint8_t> p(W * H);
        std::vector<std::uint32_t> q(W * H);
        for (int i = 0; i < W * H; ++i) {
            p[i] = static_cast<std::uint8_t>(i < W ? 1 : (i + f) % 5);
            q[i] = palette[p[i]];
        }
        pictures.push_back(p);
        rgb.push_back(q);
    }
    const clipwriter::IndexedClip indexed{W, H, 50'000, palette, pictures};
    clipwriter::Layout behindAudio;
    behindAudio.width = W;
    behindAudio.height = H;
    behindAudio.compression = 1;
    behindAudio.palette = palette;
    behindAudio.microsecondsPerFrame = 50'000;
    behindAudio.audioStreamFirst = true;
    behindAudio.junk = true;
    behindAudio.index = false;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        behindAudio.frames.push_back(
            clipwriter::encodeRle8(pictures[i], i ? &pictures[i - 1] : nullptr, W, H));
    }
    using clipwriter::Encoding;
    using clipwriter::saveFile;
    return saveFile(folder + "/indexed.avi", clipwriter::writeIndexedClip(indexed, Encoding::Indexed8)) &&
           saveFile(folder + "/rle8.avi", clipwriter::writeIndexedClip(indexed, Encoding::Rle8)) &&
           saveFile(folder + "/rgb24.avi", clipwriter::writeRgbClip(W, H, 50'000, rgb)) &&
           saveFile(folder + "/rle8-behind-audio.avi", clipwriter::assemble(behindAudio));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--seeds") {
        if (!writeSeeds(argv[2])) {
            std::perror(argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.avi> | --seeds <folder>\n", argv[0]);
        return 2;
    }
    // Frame i shows the sheet at (i + 1/2) / Frames of its way, so the last
    // frame has it sinking into the right folder and the first has the next
    // one rising from the left: the loop has no seam and no repeated frame.
    std::vector<std::vector<Coverage>> rendered;
    Quantiser quantiser;
    for (int i = 0; i < Frames; ++i) {
        rendered.push_back(render(flightAt((i + 0.5) / Frames)));
        for (const Coverage& cover : rendered.back()) {
            quantiser.learn(cover);
        }
    }
    clipwriter::IndexedClip clip;
    clip.width = Width;
    clip.height = Height;
    clip.microsecondsPerFrame = MicrosecondsPerFrame;
    clip.palette = quantiser.palette;
    if (clip.palette.size() > 256) {
        std::fprintf(stderr, "make_clip: the palette needs %zu colours\n", clip.palette.size());
        return 1;
    }
    for (const auto& frame : rendered) {
        std::vector<std::uint8_t> indices;
        indices.reserve(frame.size());
        for (const Coverage& cover : frame) {
            indices.push_back(quantiser.index(cover));
        }
        clip.frames.push_back(std::move(indices));
    }
    if (!clipwriter::saveFile(argv[1], clipwriter::writeIndexedClip(clip, clipwriter::Encoding::Rle8))) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
