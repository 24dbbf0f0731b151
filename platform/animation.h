// The animation control: opens an AVI clip with our reader and plays it in a
// loop inside its rectangle.
//
// While playing, the clip's current frame is drawn centred in the control over
// the window's own background; when stopped the control draws nothing. The
// frame shown follows the time since Play(), so the animation keeps its pace
// however irregularly events are processed: a timer at the frame interval asks
// for a repaint, and processing timer and paint events alone (input excluded)
// is enough to keep it moving.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

namespace platform {

class AnimationControl : public QWidget {
    Q_OBJECT
public:
    explicit AnimationControl(QWidget* parent = nullptr);

    // Closes the open clip (stopping it first); nothing happens when none is open.
    void Close();
    // Opens the clip at path, closing the previous one first. A missing,
    // unreadable or malformed clip throws rt::Failure (Kind::File) whose
    // message names the path and the cause; no clip is open afterwards.
    void Open(const std::string& path);

    // Begins reading and decoding the clip at `path` on a thread of its own.
    // The next Open of exactly that path (in any control) waits for it and
    // takes what it found, frames or failure, instead of reading the file
    // itself. Needs no toolkit object: the start-up calls it before the
    // toolkit starts. A later call replaces an earlier one not yet taken.
    static void readAhead(const std::string& path);
    // Plays the whole clip from its first frame, repeated until Stop(), at the
    // clip's own frame rate. Throws rt::Failure (Kind::Invalid) when no clip
    // is open.
    void Play();
    // Stops playing and clears the picture; nothing happens when not playing.
    void Stop();

    bool isOpen() const;
    bool isPlaying() const;
    int frameCount() const;
    // The frame on screen: the one the control last moved to while playing,
    // -1 when stopped.
    int currentFrame() const;
    // What the control shows now, at its own size: the window background,
    // with the current frame on it while playing.
    QImage shownImage() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Moves to the frame that the time since Play() calls for.
    void advance();
    void paintContent(QPainter& painter) const;

    std::vector<QImage> frames_;
    qint64 nanosecondsPerFrame_ = 0;
    QElapsedTimer clock_;
    QTimer ticker_;
    bool playing_ = false;
    int shown_ = -1;
};

}  // namespace platform
