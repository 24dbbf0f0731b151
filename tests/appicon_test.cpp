// The program's icon: the sizes that title bars, task bars and switchers
// draw a window's icon at are in it, each drawn at its own size, and the
// window carries them all.
#include <QApplication>
#include <QIcon>

#include <gtest/gtest.h>

#include "app/appicon.h"
#include "tests/support/window_fixture.h"

namespace {

using testsupport::WindowTest;

TEST(ApplicationIcon, HoldsTheSizesDesktopsDrawEachAtItsSize) {
    const QIcon icon = applicationIcon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const int side : {16, 32, 48, 64, 128}) {
        SCOPED_TRACE(side);
        EXPECT_TRUE(sizes.contains(QSize(side, side)));
        const QImage picture = icon.pixmap(QSize(side, side), 1.0).toImage();
        EXPECT_EQ(picture.size(), QSize(side, side));
        // Transparent corners around an opaque disk.
        EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(picture.pixel(side / 2, side / 2)), 255);
    }
    EXPECT_EQ(sizes.size(), 5);
}

TEST_F(WindowTest, TheWindowCarriesTheIconAtEverySize) {
    EXPECT_EQ(w().windowIcon().availableSizes(), applicationIcon().availableSizes());
}

}  // namespace
