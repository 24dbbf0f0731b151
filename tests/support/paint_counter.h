// Counts the paint events a widget receives (install as its event filter).
#pragma once

#include <QEvent>
#include <QObject>

namespace testsupport {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

}  // namespace testsupport
