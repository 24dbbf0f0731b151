// A file dropped on the window becomes the source, as the picker's choice
// does; anything else dropped is refused. The drag events go to the window's
// native window, as the platform sends them, so that Qt picks the widget
// under the point as it does for a real drag.
#include <unistd.h>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/filedrop.h"
#include "tests/support/files.h"
#include "tests/support/window_fixture.h"
#include "tools/szdd_encoder.h"
#include "tools/szdd_sample.h"
#include "transfer/expand.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WindowTest;

// Drags `data` over the window to `at` (window coordinates) and drops it
// there when the drag was accepted. Returns whether the drop was taken.
bool dragAndDrop(Farvelo& window, const QPoint& at, const QMimeData& data,
                 Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
    QWindow* native = window.windowHandle();
    QDragEnterEvent enter(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &enter);
    QDragMoveEvent move(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &move);
    if (!enter.isAccepted() || !move.isAccepted()) {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(native, &leave);
        return false;
    }
    QDropEvent drop(at, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &drop);
    // The file manager keeps its file: a drop is never taken as a move.
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    return drop.isAccepted();
}

QPoint centreOf(QWidget* widget, QWidget* window) { return widget->mapTo(window, widget->rect().center()); }

class FileDropTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(temp.isValid());
        dir = temp.path().toStdString();
        std::ofstream(dir + "/SETUP.EX_") << "data";
        std::ofstream(dir + "/altro.txt") << "data";
        fs::create_directory(dir + "/cartella");
        fs::create_symlink(dir + "/SETUP.EX_", dir + "/link");
    }

    QUrl local(const std::string& name) {
        return QUrl::fromLocalFile(QString::fromStdString(dir + "/" + name));
    }

    bool destinationEnabled() {
        return w().Destinationpath->isEnabled() && w().Browsedestination->isEnabled();
    }

    QTemporaryDir temp;
    std::string dir;
};

TEST_F(FileDropTest, OneLocalFileDroppedAnywhereBecomesTheSource) {
    struct Place {
        const char* name;
        QWidget* widget;
    };
    const Place places[] = {
        {"the source box", w().Filepath},
        {"the disabled destination box", w().Destinationpath},
        {"a button", w().Copy},
        {"the frame", w().Frame},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        w().Filepath->setText(std::string());
        QMimeData data;
        data.setUrls({local("SETUP.EX_")});
        EXPECT_TRUE(dragAndDrop(w(), centreOf(place.widget, &w()), data));
        EXPECT_EQ(w().Filepath->Text(), dir + "/SETUP.EX_");
        EXPECT_TRUE(destinationEnabled());
    }
}

TEST_F(FileDropTest, ALinkToAFileIsTakenByItsOwnName) {
    QMimeData data;
    data.setUrls({local("link")});
    EXPECT_TRUE(dragAndDrop(w(), centreOf(w().Filepath, &w()), data));
    EXPECT_EQ(w().Filepath->Text(), dir + "/link");
}

TEST_F(FileDropTest, AnythingElseIsRefusedAndChangesNothing) {
    struct Case {
        const char* name;
        QList<QUrl> urls;
        QString text;  // set as plain text when not empty
        Qt::DropActions offered;
    };
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    const Case cases[] = {
        {"a folder", {local("cartella")}, {}, all},
        {"a missing file", {local("manca")}, {}, all},
        {"two files", {local("SETUP.EX_"), local("altro.txt")}, {}, all},
        {"a remote address", {QUrl(QStringLiteral("https://example.com/SETUP.EX_"))}, {}, all},
        {"a file on another machine", {QUrl(QStringLiteral("sftp://host/tmp/SETUP.EX_"))}, {}, all},
        {"a path as text", {}, QString::fromStdString(dir + "/SETUP.EX_"), all},
        {"a drag that can only move the file", {local("SETUP.EX_")}, {}, Qt::MoveAction},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        if (!c.urls.isEmpty()) {
            data.setUrls(c.urls);
        }
        if (!c.text.isEmpty()) {
            data.setText(c.text);
        }
        for (QWidget* target : {static_cast<QWidget*>(w().Filepath), static_cast<QWidget*>(w().Frame)}) {
            EXPECT_FALSE(dragAndDrop(w(), centreOf(target, &w()), data, c.offered));
            EXPECT_EQ(w().Filepath->Text(), "");
            EXPECT_FALSE(destinationEnabled());
        }
    }
}

// A real expansion: a drop that arrives while it runs (from a timer, as the
// job lets timers through) is refused; once it has ended, the same drop is
// taken.
TEST_F(FileDropTest, IsRefusedWhileAJobRuns) {
    const std::string packed = dir + "/grande.bin";
    const std::string out = dir + "/grande.out";
    const std::vector<std::uint8_t> compressed = szdd_encoder::encode(szdd_encoder::mixedSample(4 << 20, 3));
    ASSERT_TRUE(testsupport::writeFile(
        packed, std::string_view(reinterpret_cast<const char*>(compressed.data()), compressed.size())));
    w().Filepath->setText(packed);
    w().Destinationpath->setText(out);

    QMimeData data;
    data.setUrls({local("SETUP.EX_")});
    bool dropped = false;
    bool duringTheJob = false;
    bool taken = false;
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (dropped || testsupport::landingBytes(::getpid(), dir) < 4 * Modulo1::BlockSize) {
            return;
        }
        dropped = true;
        duringTheJob = w().jobRunning();
        taken = dragAndDrop(w(), centreOf(w().Frame, &w()), data);
    });
    during.start(0);
    QTest::mouseClick(w().Command3, Qt::LeftButton);
    during.stop();

    ASSERT_TRUE(dropped) << "the expansion ended before the drop";
    EXPECT_TRUE(duringTheJob);
    EXPECT_FALSE(taken);
    EXPECT_EQ(w().Filepath->Text(), packed);
    EXPECT_EQ(w().Label3->text(), QStringLiteral("Fine Decompressione del file"));
    EXPECT_TRUE(dragAndDrop(w(), centreOf(w().Frame, &w()), data));
    EXPECT_EQ(w().Filepath->Text(), dir + "/SETUP.EX_");
}

}  // namespace
