#include "platform/animation.h"

#include <unistd.h>

#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "avi/avi_reader.h"
#include "platform/start_ahead.h"
#include "rt/runtime.h"
#include "sys/error_text.h"
#include "sys/path_query.h"

namespace platform {
namespace {

constexpr qint64 NanosecondsPerMicrosecond = 1000;
constexpr qint64 NanosecondsPerMillisecond = 1'000'000;

// Frames are shown the way a transparent animation control shows them: the
// clip's background colour, that of its first frame's top-left pixel, lets
// the window show through, so the clip blends into any window colour.
QImage toImage(const std::vector<std::uint32_t>& pixels, int width, int height, std::uint32_t background) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* from = pixels.data() + static_cast<std::size_t>(y) * width;
        auto* to = reinterpret_cast<std::uint32_t*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            to[x] = from[x] == background ? 0u : from[x];
        }
    }
    return image;
}

// A clip read from its file and turned into the images the control paints:
// the reader's result (its frames moved into the images) and the images.
struct LoadedClip {
    avi::ReadResult read;
    std::vector<QImage> images;
};

// Safe on any thread: it uses no toolkit object beyond images.
LoadedClip loadClip(const std::string& path) {
    LoadedClip loaded{avi::readClipFile(path), {}};
    avi::Clip& clip = loaded.read.clip;
    if (!loaded.read.ok()) {
        return loaded;
    }
    loaded.images.reserve(clip.frames.size());
    const std::uint32_t background = clip.frames.front().front();
    for (const auto& pixels : clip.frames) {
        loaded.images.push_back(toImage(pixels, clip.width, clip.height, background));
    }
    clip.frames.clear();
    return loaded;
}

// The clip being read ahead, for the Open of its path: set and taken on the
// thread that opens clips; the reading thread fills `loaded` and ends, and
// the taker joins it first. One never taken is waited for at exit.
struct ReadAhead {
    std::string path;
    std::thread reader;
    std::optional<LoadedClip> loaded;
    std::exception_ptr failure;

    ~ReadAhead() { finish(); }
    void finish() {
        if (reader.joinable()) {
            reader.join();
        }
    }
};

std::unique_ptr<ReadAhead>& pendingReadAhead() {
    static std::unique_ptr<ReadAhead> pending;
    return pending;
}

// What was read ahead from `path`, waited for; nothing when the read ahead
// was of another path, or there was none.
std::optional<LoadedClip> takeReadAhead(const std::string& path) {
    const std::unique_ptr<ReadAhead> taken = std::move(pendingReadAhead());
    if (!taken) {
        return std::nullopt;
    }
    taken->finish();
    if (taken->path != path) {
        return std::nullopt;
    }
    if (taken->failure) {
        std::rethrow_exception(taken->failure);
    }
    return std::move(taken->loaded);
}

// Why a clip could not be opened, in the words of the box that reports it;
// the reader's own account goes to the log.
std::string causeOf(const avi::ReadResult& result, const std::string& path) {
    switch (result.error) {
    case avi::Error::ReadFailed: {
        const sys::PathFacts at = sys::whatIsAt(path, sys::Links::Follow);
        if (!at.found()) {
            return at.error == EACCES ? "manca il permesso di raggiungere il file" : "il file non esiste";
        }
        switch (at.kind) {
        case sys::Kind::File:
            return ::access(path.c_str(), R_OK) == 0 ? "il file non si può leggere"
                                                     : "manca il permesso di leggere il file";
        case sys::Kind::Folder:
            return std::string("è ") + sys::kindText(at.kind);
        default:
            return std::string("è ") + sys::kindText(at.kind) + ", non un file";
        }
    }
    case avi::Error::NotAvi:
        return "il file non è un filmato AVI";
    case avi::Error::UnsupportedFormat:
        return "il formato delle immagini non è supportato";
    case avi::Error::TooLarge:
        return "il filmato è troppo grande";
    default:
        return "il filmato è danneggiato";
    }
}

}  // namespace

AnimationControl::AnimationControl(QWidget* parent) : QWidget(parent) {
    // Each tick is aimed at the next frame boundary, so it fires once per frame.
    ticker_.setSingleShot(true);
    ticker_.setTimerType(Qt::PreciseTimer);
    connect(&ticker_, &QTimer::timeout, this, &AnimationControl::advance);
}

void AnimationControl::Close() {
    if (!isOpen()) {
        return;
    }
    Stop();
    frames_.clear();
    nanosecondsPerFrame_ = 0;
}

void AnimationControl::Open(const std::string& path) {
    Close();
    std::optional<LoadedClip> ahead = takeReadAhead(path);
    LoadedClip loaded = ahead ? std::move(*ahead) : loadClip(path);
    const avi::ReadResult& result = loaded.read;
    if (!result.ok()) {
        qWarning("%s: %s", path.c_str(), result.message.c_str());
        throw rt::Failure(rt::Failure::Kind::File,
                          "Impossibile aprire il filmato " + path + ": " + causeOf(result, path) + ".");
    }
    frames_ = std::move(loaded.images);
    nanosecondsPerFrame_ = static_cast<qint64>(result.clip.microsecondsPerFrame) * NanosecondsPerMicrosecond;
}

void AnimationControl::readAhead(const std::string& path) {
    auto ahead = std::make_unique<ReadAhead>();
    ahead->path = path;
    ReadAhead* target = ahead.get();
    try {
        ahead->reader = startThread([target, path] {
            try {
                target->loaded = loadClip(path);
            } catch (...) {
                target->failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return;
    }
    pendingReadAhead() = std::move(ahead);
}

void AnimationControl::Play() {
    if (!isOpen()) {
        throw rt::Failure(rt::Failure::Kind::Invalid, "L'animazione non ha un filmato aperto");
    }
    playing_ = true;
    shown_ = -1;
    clock_.start();
    advance();
}

void AnimationControl::Stop() {
    if (!playing_) {
        return;
    }
    ticker_.stop();
    playing_ = false;
    shown_ = -1;
    update();
}

bool AnimationControl::isOpen() const { return !frames_.empty(); }

bool AnimationControl::isPlaying() const { return playing_; }

int AnimationControl::frameCount() const { return static_cast<int>(frames_.size()); }

int AnimationControl::currentFrame() const { return shown_; }

void AnimationControl::advance() {
    if (!playing_) {
        return;
    }
    const qint64 elapsed = clock_.nsecsElapsed();
    const int frame = static_cast<int>((elapsed / nanosecondsPerFrame_) % frameCount());
    if (frame != shown_) {
        shown_ = frame;
        update();
    }
    const qint64 untilNext = nanosecondsPerFrame_ - elapsed % nanosecondsPerFrame_;
    const qint64 ms = (untilNext + NanosecondsPerMillisecond - 1) / NanosecondsPerMillisecond;
    ticker_.start(static_cast<int>(std::clamp<qint64>(ms, 1, INT_MAX)));
}

void AnimationControl::paintContent(QPainter& painter) const {
    if (!playing_ || shown_ < 0) {
        return;
    }
    const QImage& frame = frames_[static_cast<std::size_t>(shown_)];
    const QPoint corner((width() - frame.width()) / 2, (height() - frame.height()) / 2);
    // On a scaled screen (2x, or 1.5x) the clip's frames are scaled smoothly
    // rather than each pixel repeated.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(corner, frame);
}

void AnimationControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintContent(painter);
}

QImage AnimationControl::shownImage() const {
    QImage image(size(), QImage::Format_RGB32);
    image.fill(palette().color(backgroundRole()));
    QPainter painter(&image);
    paintContent(painter);
    return image;
}

}  // namespace platform
