#include "platform/ui.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <cmath>

namespace platform {
namespace {

QPointer<QWidget>& owner() {
    static QPointer<QWidget> w;
    return w;
}

int beeps = 0;

}  // namespace

int px(double twips) { return static_cast<int>(std::lround(twips / TwipsPerPixel)); }

QRect twipsRect(int left, int top, int width, int height) {
    return QRect(px(left), px(top), px(width), px(height));
}

double twips(int pixels) { return static_cast<double>(pixels) * TwipsPerPixel; }

std::string AppPath() { return QCoreApplication::applicationDirPath().toStdString(); }

int ScreenWidth() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(twips(screen->geometry().width())) : 0;
}

int ScreenHeight() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(twips(screen->geometry().height())) : 0;
}

void setMainWindow(QWidget* window) { owner() = window; }

QWidget* mainWindow() { return owner(); }

int MsgBox(const std::string& prompt, int flags, const std::string& title) {
    QMessageBox box(owner());
    box.setWindowTitle(QString::fromStdString(title.empty() ? std::string(AppTitle) : title));
    box.setText(QString::fromStdString(prompt));
    box.setTextFormat(Qt::PlainText);
    switch (flags & 0x70) {
    case vbQuestion:
        box.setIcon(QMessageBox::Question);
        break;
    case vbExclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    if ((flags & 0x0F) == vbYesNo) {
        QPushButton* yes = box.addButton(QMessageBox::Yes);
        QPushButton* no = box.addButton(QMessageBox::No);
        yes->setText(QStringLiteral("&Sì"));
        no->setText(QStringLiteral("&No"));
        box.setDefaultButton(yes);
        box.setEscapeButton(no);
        box.exec();
        return box.clickedButton() == yes ? vbYes : vbNo;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
    return vbOK;
}

void Beep() {
    ++beeps;
    QApplication::beep();
}

int beepCount() { return beeps; }

void DoEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

}  // namespace platform
