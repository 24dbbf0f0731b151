// The animation control, as the window uses it: a child widget in a shown
// window, opened on clip files, played while only the job loop's pump
// (processEvents without user input) runs.
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/animation.h"
#include "platform/screen.h"
#include "platform/start_ahead.h"
#include "rt/runtime.h"
#include "tools/clip_writer.h"

namespace {

constexpr int ClipWidth = 40;
constexpr int ClipHeight = 20;
constexpr std::uint32_t FrameMicroseconds = 30'000;
// One solid colour per frame, so that a shown image tells which frame it is.
const std::vector<std::uint32_t> FrameColours = {0xD02020, 0x20A040, 0x2040D0, 0xC040C0};
constexpr std::uint32_t Backdrop = 0xEFEFEF;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

class AnimationControlTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        window_ = std::make_unique<QWidget>();
        window_->setFixedSize(300, 110);
        control_ = new platform::AnimationControl(window_.get());
        control_->setGeometry(4, 5, 293, 99);
        control_->installEventFilter(&paints_);
        window_->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        window_->close();
        window_.reset();
        QApplication::processEvents();
    }

    std::string path(const char* name) const {
        return dir_.filePath(QString::fromLatin1(name)).toStdString();
    }

    // A clip of solid frames, one per entry of colours, each framed by a
    // one-pixel border in the clip's background colour (Backdrop).
    std::string writeSolidClip(const char* name, const std::vector<std::uint32_t>& colours) {
        clipwriter::IndexedClip clip{ClipWidth, ClipHeight, FrameMicroseconds, colours, {}};
        clip.palette.push_back(Backdrop);
        const auto backdrop = static_cast<std::uint8_t>(colours.size());
        for (std::size_t i = 0; i < colours.size(); ++i) {
            std::vector<std::uint8_t>& frame = clip.frames.emplace_back(
                static_cast<std::size_t>(ClipWidth) * ClipHeight, static_cast<std::uint8_t>(i));
            for (int y = 0; y < ClipHeight; ++y) {
                for (int x = 0; x < ClipWidth; ++x) {
                    if (x == 0 || y == 0 || x == ClipWidth - 1 || y == ClipHeight - 1) {
                        frame[static_cast<std::size_t>(y) * ClipWidth + x] = backdrop;
                    }
                }
            }
        }
        const std::string p = path(name);
        EXPECT_TRUE(clipwriter::saveFile(p, clipwriter::writeIndexedClip(clip, clipwriter::Encoding::Rle8)));
        return p;
    }

    std::string writeBytes(const char* name, const std::vector<std::uint8_t>& bytes) {
        const std::string p = path(name);
        EXPECT_TRUE(clipwriter::saveFile(p, bytes));
        return p;
    }

    // Runs the job loop's pump: processEvents without user input, at
    // irregular intervals of a few tens of milliseconds, for at least
    // minimumMs; then on (up to a limit) while keepGoing says so.
    void pumpLikeTheJobLoop(
        int minimumMs, const std::function<void()>& each,
        const std::function<bool()>& keepGoing = [] { return false; }) {
        const int gaps[] = {7, 23, 41, 12, 30, 3, 55, 18};
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; clock.elapsed() < minimumMs || (keepGoing() && clock.elapsed() < 5000); ++i) {
            QThread::msleep(gaps[i % 8]);
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            each();
        }
    }

    QWidget& window() { return *window_; }
    platform::AnimationControl& control() { return *control_; }
    int paintCount() const { return paints_.paints; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QWidget> window_;
    platform::AnimationControl* control_ = nullptr;
    PaintCounter paints_;
};

QRgb Colour(std::uint32_t rgb) { return 0xFF000000u | rgb; }

// The frame colour that fills the middle of a shown image, or -1.
int FrameShownIn(const QImage& image) {
    const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    for (std::size_t i = 0; i < FrameColours.size(); ++i) {
        if (centre == Colour(FrameColours[i])) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ContainsAnyFrameColour(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            for (std::uint32_t c : FrameColours) {
                if (image.pixel(x, y) == Colour(c)) {
                    return true;
                }
            }
        }
    }
    return false;
}

TEST_F(AnimationControlTest, OpeningWhatIsNotAClipThrowsAFileFailureNamingItInItalian) {
    struct Case {
        const char* name;
        std::string path;
        const char* cause;
    };
    clipwriter::IndexedClip good{ClipWidth, ClipHeight, FrameMicroseconds, FrameColours, {}};
    good.frames.emplace_back(static_cast<std::size_t>(ClipWidth) * ClipHeight, 0);
    std::vector<std::uint8_t> truncated = clipwriter::writeIndexedClip(good, clipwriter::Encoding::Rle8);
    truncated.resize(truncated.size() / 2);
    const Case cases[] = {
        {"missing-file", path("missing.avi"), "il file non esiste"},
        {"text-file", writeBytes("notes.avi", {'n', 'o', 't', ' ', 'a', ' ', 'c', 'l', 'i', 'p'}),
         "il file non è un filmato AVI"},
        {"truncated-clip", writeBytes("truncated.avi", truncated), "il filmato è danneggiato"},
        {"a-folder", path(""), "è una cartella"},
    };
    // Each as Open finds it itself, and as read ahead on a thread for it.
    for (const bool readAhead : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (readAhead ? ", read ahead" : ""));
            if (readAhead) {
                platform::AnimationControl::readAhead(c.path);
            }
            try {
                control().Open(c.path);
                ADD_FAILURE() << "Open did not fail";
            } catch (const rt::Failure& e) {
                EXPECT_EQ(e.kind(), rt::Failure::Kind::File);
                EXPECT_EQ(std::string(e.what()),
                          "Impossibile aprire il filmato " + c.path + ": " + c.cause + ".");
            }
            EXPECT_FALSE(control().isOpen());
            EXPECT_EQ(control().frameCount(), 0);
        }
    }
}

// The frames of a clip read ahead are the ones Open makes itself, and only
// the Open of the path read ahead takes them.
TEST_F(AnimationControlTest, AClipReadAheadIsTakenByTheOpenOfItsPathOnly) {
    const std::string four = writeSolidClip("four.avi", FrameColours);
    const std::string two = writeSolidClip("two.avi", {FrameColours[2], FrameColours[3]});
    control().Open(four);
    control().Play();
    const QImage direct = control().shownImage();

    platform::AnimationControl::readAhead(four);
    control().Open(four);
    EXPECT_EQ(control().frameCount(), 4);
    control().Play();
    EXPECT_TRUE(control().shownImage() == direct);

    platform::AnimationControl::readAhead(four);
    control().Open(two);
    EXPECT_EQ(control().frameCount(), 2) << "the clip opened is the one named, not the one read ahead";
    control().Play();
    EXPECT_EQ(FrameShownIn(control().shownImage()), 2);

    // Taken once: a later change of the file is seen by the next Open.
    ASSERT_TRUE(clipwriter::saveFile(four, {'g', 'o', 'n', 'e'}));
    EXPECT_THROW(control().Open(four), rt::Failure);
}

// The start-up reads ahead the clip of the folder that the window, once the
// toolkit runs, names as the program's own.
TEST_F(AnimationControlTest, TheStartUpsFolderIsTheOneTheWindowOpensFrom) {
    EXPECT_EQ(platform::executableFolder(), platform::AppPath());
}

TEST_F(AnimationControlTest, AFailedOpenClosesThePreviousClip) {
    control().Open(writeSolidClip("four.avi", FrameColours));
    control().Play();
    EXPECT_THROW(control().Open(path("missing.avi")), rt::Failure);
    EXPECT_FALSE(control().isOpen());
    EXPECT_FALSE(control().isPlaying());
    EXPECT_FALSE(ContainsAnyFrameColour(control().shownImage()));
}

TEST_F(AnimationControlTest, OpenReplacesTheClipAndStopsPlaying) {
    control().Open(writeSolidClip("four.avi", FrameColours));
    EXPECT_TRUE(control().isOpen());
    EXPECT_EQ(control().frameCount(), 4);
    control().Play();
    control().Open(writeSolidClip("two.avi", {FrameColours[0], FrameColours[1]}));
    EXPECT_TRUE(control().isOpen());
    EXPECT_FALSE(control().isPlaying());
    EXPECT_EQ(control().frameCount(), 2);
}

TEST_F(AnimationControlTest, PlayWithoutAClipFails) {
    EXPECT_THROW(control().Play(), rt::Failure);
    EXPECT_FALSE(control().isPlaying());
}

TEST_F(AnimationControlTest, CloseAndStopWithNothingToDoChangeNothing) {
    control().Close();
    control().Stop();
    EXPECT_FALSE(control().isOpen());
    EXPECT_FALSE(control().isPlaying());

    control().Open(writeSolidClip("four.avi", FrameColours));
    control().Stop();
    EXPECT_TRUE(control().isOpen());
    EXPECT_FALSE(control().isPlaying());
    EXPECT_EQ(control().currentFrame(), -1);

    control().Close();
    control().Close();
    EXPECT_FALSE(control().isOpen());
    EXPECT_EQ(control().frameCount(), 0);
}

TEST_F(AnimationControlTest, PlayLoopsThroughEveryFrameUnderTheJobLoopPump) {
    control().Open(writeSolidClip("four.avi", FrameColours));
    control().Play();
    EXPECT_TRUE(control().isPlaying());
    EXPECT_EQ(control().currentFrame(), 0);
    const int paintsBefore = paintCount();

    std::set<int> seen;
    int previous = control().currentFrame();
    bool wrapped = false;
    bool imageMatchesFrame = true;
    pumpLikeTheJobLoop(
        300,
        [&] {
            const int frame = control().currentFrame();
            wrapped = wrapped || frame < previous;
            previous = frame;
            seen.insert(frame);
            imageMatchesFrame = imageMatchesFrame && FrameShownIn(control().shownImage()) == frame;
        },
        [&] { return seen.size() < FrameColours.size() || !wrapped; });

    EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(wrapped) << "the clip starts again after its last frame";
    EXPECT_TRUE(imageMatchesFrame);
    EXPECT_GE(paintCount() - paintsBefore, 3) << "frames reach the screen";
    control().Stop();
}

TEST_F(AnimationControlTest, ShowsTheClipCentredWhilePlayingAndNothingWhenStopped) {
    control().Open(writeSolidClip("four.avi", FrameColours));
    const QColor background = control().palette().color(QPalette::Window);
    const QImage before = control().shownImage();
    EXPECT_EQ(before.size(), QSize(293, 99));
    EXPECT_FALSE(ContainsAnyFrameColour(before)) << "open but not playing";

    control().Play();
    const QImage playing = control().shownImage();
    const int left = (293 - ClipWidth) / 2;
    const int top = (99 - ClipHeight) / 2;
    EXPECT_EQ(playing.pixel(left + 1, top + 1), Colour(FrameColours[0]));
    EXPECT_EQ(playing.pixel(left + ClipWidth - 2, top + ClipHeight - 2), Colour(FrameColours[0]));
    // The clip's background colour lets the window show through.
    EXPECT_EQ(playing.pixel(left, top), background.rgb());
    EXPECT_EQ(playing.pixel(left + ClipWidth - 1, top + ClipHeight - 1), background.rgb());
    EXPECT_EQ(playing.pixel(left - 1, top), background.rgb());
    EXPECT_EQ(playing.pixel(left + ClipWidth, top + ClipHeight), background.rgb());
    EXPECT_EQ(playing.pixel(0, 0), background.rgb());

    control().Stop();
    EXPECT_FALSE(control().isPlaying());
    EXPECT_EQ(control().currentFrame(), -1);
    EXPECT_FALSE(ContainsAnyFrameColour(control().shownImage()));
    const QImage onScreen = window().grab().toImage();
    EXPECT_FALSE(ContainsAnyFrameColour(onScreen)) << "the window shows no frame after Stop";
}

TEST_F(AnimationControlTest, StopHoldsStillUnderThePump) {
    control().Open(writeSolidClip("four.avi", FrameColours));
    control().Play();
    pumpLikeTheJobLoop(60, [] {});
    control().Stop();
    QCoreApplication::processEvents();
    const int paintsAfterStop = paintCount();
    bool stayedStopped = true;
    pumpLikeTheJobLoop(150, [&] { stayedStopped = stayedStopped && control().currentFrame() == -1; });
    EXPECT_TRUE(stayedStopped);
    EXPECT_FALSE(control().isPlaying());
    EXPECT_EQ(paintCount(), paintsAfterStop) << "no repaints once stopped";
}

TEST_F(AnimationControlTest, PlaysTheGeneratedClip) {
    const std::string clip = std::string(FARVELO_BUILD_DIR) + "/Farvelo.avi";
    control().Open(clip);
    EXPECT_GE(control().frameCount(), 15);
    control().Play();
    std::set<int> seen;
    pumpLikeTheJobLoop(300, [&] { seen.insert(control().currentFrame()); });
    EXPECT_GE(seen.size(), 3u);
    const QImage shown = control().shownImage();
    const QColor background = control().palette().color(QPalette::Window);
    int differing = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            differing += shown.pixel(x, y) != background.rgb();
        }
    }
    EXPECT_GT(differing, 500) << "folders and sheet are on show";
    control().Close();
    EXPECT_FALSE(control().isOpen());
}

}  // namespace
