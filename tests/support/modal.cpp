#include "tests/support/modal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>

namespace testsupport {
namespace {

std::deque<std::function<void(QWidget*)>>& queue() {
    static std::deque<std::function<void(QWidget*)>> q;
    return q;
}

QTimer*& pollTimer() {
    static QTimer* t = nullptr;
    return t;
}

// The modal widget that an answer was last given to: answers go to a new box
// only, never twice to the same one while it is closing.
QPointer<QWidget>& lastAnswered() {
    static QPointer<QWidget> w;
    return w;
}

// Guard: a box that stays open this long without a queued answer is closed.
constexpr int GuardMs = 10000;

void closeForgotten(QWidget* modal) {
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        box->done(QMessageBox::Cancel);
    } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
    } else {
        modal->close();
    }
}

void poll() {
    static int openMs = 0;
    static QPointer<QWidget> seen;
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) {
        openMs = 0;
        return;
    }
    if (modal != seen) {
        seen = modal;
        openMs = 0;
    }
    if (modal != lastAnswered() && !queue().empty()) {
        auto answer = std::move(queue().front());
        queue().pop_front();
        lastAnswered() = modal;
        openMs = 0;
        answer(modal);
        return;
    }
    // A box nobody answers, or one that stays open after its answer.
    openMs += 10;
    if (openMs >= GuardMs) {
        openMs = 0;
        lastAnswered() = modal;
        closeForgotten(modal);
    }
}

void ensurePolling() {
    if (!pollTimer()) {
        pollTimer() = new QTimer(qApp);
        QObject::connect(pollTimer(), &QTimer::timeout, &poll);
        pollTimer()->start(10);
    }
}

}  // namespace

void answerNextModal(std::function<void(QWidget*)> answer) {
    ensurePolling();
    queue().push_back(std::move(answer));
}

ShownBox shownBox(const QMessageBox& box) {
    ShownBox s;
    s.title = box.windowTitle();
    s.text = box.text();
    s.icon = box.icon();
    for (QAbstractButton* b : box.buttons()) {
        s.buttons << b->text();
    }
    if (box.defaultButton()) {
        s.defaultButton = box.defaultButton()->text();
    }
    return s;
}

void press(QMessageBox& box, int button) {
    if (QAbstractButton* target = box.button(static_cast<QMessageBox::StandardButton>(button))) {
        target->click();
    } else {
        box.done(button);
    }
}

void answerNextMessageBox(int button, std::vector<ShownBox>* shown) {
    answerNextModal([button, shown](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        if (shown) {
            shown->push_back(shownBox(*box));
        }
        press(*box, button);
    });
}

int pendingAnswers() { return static_cast<int>(queue().size()); }

void resetModalAnswers() {
    queue().clear();
    while (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QApplication::processEvents();
        if (QApplication::activeModalWidget() == modal) {
            break;
        }
    }
}

}  // namespace testsupport
