// A picture box used as a drawing surface with persistent drawing: what is
// drawn goes into an off-screen image inside the border, from which the box
// repaints itself.
#pragma once

#include <QFrame>
#include <QImage>

namespace platform {

class PictureBox : public QFrame {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    // The off-screen image of the drawing area (opaque RGB32).
    const QImage& image() const { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage image_;
};

}  // namespace platform
