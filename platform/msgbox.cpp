#include "platform/msgbox.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "platform/screen.h"

namespace platform {
namespace {

QPointer<QWidget>& owner() {
    static QPointer<QWidget> w;
    return w;
}

int beeps = 0;

}  // namespace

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

}  // namespace platform
