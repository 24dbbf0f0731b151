// Our generated clip, Farvelo.avi, as the build writes it beside the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "avi/avi_reader.h"

namespace {

const std::string ClipPath = std::string(FARVELO_BUILD_DIR) + "/Farvelo.avi";

// The window's animation rectangle, in logical pixels.
constexpr int AreaWidth = 293;
constexpr int AreaHeight = 99;
constexpr std::uint32_t WindowGrey = 0xFFEFEFEF;

class GeneratedClip : public testing::Test {
protected:
    static void SetUpTestSuite() { result_ = new avi::ReadResult(avi::readClipFile(ClipPath)); }
    static void TearDownTestSuite() {
        delete result_;
        result_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(result_->ok()) << ClipPath << ": " << result_->message; }
    const avi::Clip& clip() const { return result_->clip; }

private:
    static avi::ReadResult* result_;
};

avi::ReadResult* GeneratedClip::result_ = nullptr;

TEST_F(GeneratedClip, FitsTheAnimationArea) {
    EXPECT_GT(clip().width, 0);
    EXPECT_GT(clip().height, 0);
    EXPECT_LE(clip().width, AreaWidth);
    EXPECT_LE(clip().height, AreaHeight);
}

TEST_F(GeneratedClip, LoopLastsAboutOneSecond) {
    EXPECT_GE(clip().frameCount(), 15);
    EXPECT_LE(clip().frameCount(), 20);
    const double seconds = clip().frameCount() * static_cast<double>(clip().microsecondsPerFrame) / 1e6;
    EXPECT_GE(seconds, 0.8);
    EXPECT_LE(seconds, 1.2);
}

TEST_F(GeneratedClip, EveryFrameMovesOnAndTheLastLeadsBackToTheFirst) {
    // No frame repeats the one before it, the wrap from the last to the first
    // included, so the loop never stalls.
    const int n = clip().frameCount();
    for (int i = 0; i < n; ++i) {
        EXPECT_NE(clip().frames[i], clip().frames[(i + 1) % n]) << "frames " << i << " and " << (i + 1) % n;
    }
}

TEST_F(GeneratedClip, StandsOnTheWindowGrey) {
    const int w = clip().width;
    const int h = clip().height;
    for (int i = 0; i < clip().frameCount(); ++i) {
        const auto& f = clip().frames[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(f[0], WindowGrey);
        EXPECT_EQ(f[w - 1], WindowGrey);
        EXPECT_EQ(f[static_cast<std::size_t>(w) * (h / 2)], WindowGrey);
        EXPECT_EQ(f[static_cast<std::size_t>(w) * (h / 2) + w - 1], WindowGrey);
    }
}

TEST_F(GeneratedClip, IsAnRle8ClipWithASmallPalette) {
    std::ifstream in(ClipPath, std::ios::binary);
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t strf = text.find("strf");
    ASSERT_NE(strf, std::string::npos);
    auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = n - 1; i >= 0; --i) {
            v = (v << 8) | bytes.at(at + i);
        }
        return v;
    };
    const std::size_t header = strf + 8;
    EXPECT_EQ(le(header + 14, 2), 8u) << "bits per pixel";
    EXPECT_EQ(le(header + 16, 4), 1u) << "BI_RLE8";
    EXPECT_LE(le(header + 32, 4), 128u) << "colours used";
    EXPECT_EQ(text.find("auds"), std::string::npos) << "no audio stream";

    std::set<std::uint32_t> colours;
    for (const auto& f : clip().frames) {
        colours.insert(f.begin(), f.end());
    }
    EXPECT_GE(colours.size(), 8u) << "a picture, not a blank";
}

}  // namespace
