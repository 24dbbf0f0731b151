// The expansion tests' view of the real window: every drawing of the bar
// and every message box recorded, "&Decomprimi" pressed the way a user
// would, and the drawings a job should make.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/msgbox.h"
#include "platform/picturebox.h"
#include "tests/support/modal.h"
#include "tests/support/window_fixture.h"
#include "transfer/expand.h"

namespace testsupport {

// What the bar should show for `size` expanded bytes against `whole`: one
// drawing per block, halves to the even neighbour, at most 100, then the
// final 0.
inline QStringList expectedDrawing(std::size_t size, std::size_t whole) {
    QStringList drawn;
    for (std::size_t total = 0; total < size;) {
        total += std::min<std::size_t>(Modulo1::BlockSize, size - total);
        const double percent = std::nearbyint(static_cast<double>(total) / static_cast<double>(whole) * 100);
        drawn << QStringLiteral("%1%").arg(std::min(percent, 100.0));
    }
    drawn << QStringLiteral("0%");
    return drawn;
}

class ExpandWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        QObject::connect(w().Picture1, &platform::PictureBox::printed, w().Picture1,
                         [this](const QString& text) { drawn << text; });
        // Every box is recorded and answered; a second answer catches a box
        // too many.
        answerNextMessageBox(QMessageBox::Ok, &boxes);
        answerNextMessageBox(QMessageBox::Ok, &boxes);
    }

    // Types both paths into the window and presses "&Decomprimi".
    void expand(const std::string& source, const std::string& destination) {
        w().Filepath->setText(source);
        w().Destinationpath->setText(destination);
        beepsBefore = platform::beepCount();
        drawn.clear();
        QTest::mouseClick(w().Command3, Qt::LeftButton);
    }

    // Beeps since the last expand().
    int beeps() const { return platform::beepCount() - beepsBefore; }

    QStringList drawn;
    std::vector<ShownBox> boxes;
    int beepsBefore = 0;
};

}  // namespace testsupport
