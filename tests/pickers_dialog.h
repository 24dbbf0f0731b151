// Answers the pickers' file dialogs the way a person does: once the dialog is
// up (testsupport::answerNextModal), record what it shows, then type into its
// name field and press Enter, press Esc or close it. Assertions go after the
// dialog has returned, on what was recorded.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <string>

#include "tests/support/modal.h"

namespace pickertest {

struct ShownDialog {
    bool seen = false;
    bool fileDialog = false;
    QString title;
    QString directory;
    QStringList fileTypes;  // the entries of the file-type box
    QString selectedFileType;
    QString nameField;       // the name field's text when the dialog opened
    QStringList history;     // the folders the "Look in" box offers
    bool canGoBack = false;  // the Back button leads somewhere
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirsOnly = false;
    bool qtsOwn = false;  // Qt's own dialog, not a native one
    bool appModal = false;
    QWidget* owner = nullptr;
    bool stayedOpen = false;  // still open after the answer (then cancelled)
    // What the dialog writes of its own: its labels ("Look in", "File name",
    // "Files of type") and its buttons, whether a button carries an icon,
    // and its view.
    QStringList labels;
    QStringList buttons;
    bool buttonIcons = false;
    QFileDialog::ViewMode viewMode = QFileDialog::Detail;
};

enum class Answer {
    TypeAndEnter,  // type the text into the name field, then press Enter
    Escape,        // press Esc
    Close,         // the title bar's close button
};

inline QLineEdit* nameField(QFileDialog& dialog) {
    return dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
}

// Queues an answer for the next modal widget: records it into `shown`, then
// runs `act` on it when it is a file dialog (anything else is closed).
inline void answerNextFileDialog(ShownDialog* shown, std::function<void(QFileDialog&)> act) {
    testsupport::answerNextModal([shown, act = std::move(act)](QWidget* modal) {
        shown->seen = true;
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) {
            modal->close();
            return;
        }
        shown->fileDialog = true;
        shown->title = dialog->windowTitle();
        shown->directory = dialog->directory().absolutePath();
        if (auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
            for (int i = 0; i < types->count(); ++i) {
                shown->fileTypes << types->itemText(i);
            }
            shown->selectedFileType = types->currentText();
        }
        if (QLineEdit* edit = nameField(*dialog)) {
            shown->nameField = edit->text();
        }
        shown->history = dialog->history();
        if (auto* back = dialog->findChild<QToolButton*>(QStringLiteral("backButton"))) {
            shown->canGoBack = back->isEnabled();
        }
        shown->mode = dialog->fileMode();
        shown->dirsOnly = dialog->testOption(QFileDialog::ShowDirsOnly);
        shown->qtsOwn = dialog->testOption(QFileDialog::DontUseNativeDialog);
        shown->appModal = dialog->isModal() && dialog->windowModality() == Qt::ApplicationModal;
        shown->owner = dialog->parentWidget();
        for (const char* label : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
            if (auto* l = dialog->findChild<QLabel*>(QLatin1String(label))) {
                shown->labels << l->text();
            }
        }
        if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
            for (QAbstractButton* b : box->buttons()) {
                shown->buttons << b->text();
                shown->buttonIcons = shown->buttonIcons || !b->icon().isNull();
            }
        }
        shown->viewMode = dialog->viewMode();
        act(*dialog);
        // An answer that leaves the dialog open (a queued accept that the
        // dialog turns down) must not hang the test.
        QTimer::singleShot(2000, dialog, [dialog, shown] {
            if (dialog->isVisible()) {
                shown->stayedOpen = true;
                dialog->reject();
            }
        });
    });
}

// Types `typed` into the name field, which has the keyboard as when a person
// types, then presses Enter.
inline void typeAndEnter(QFileDialog& dialog, const std::string& typed) {
    QLineEdit* edit = nameField(dialog);
    QApplication::setActiveWindow(&dialog);
    edit->setFocus();
    QTest::keyClicks(edit, QString::fromStdString(typed));
    QTest::keyClick(edit, Qt::Key_Return);
}

// Queues one of the answers above; a dialog that stays open after it is
// noted in `shown` and cancelled.
inline void answerNextFileDialog(ShownDialog* shown, Answer answer, const std::string& typed = {}) {
    answerNextFileDialog(shown, [shown, answer, typed](QFileDialog& dialog) {
        switch (answer) {
        case Answer::TypeAndEnter:
            typeAndEnter(dialog, typed);
            break;
        case Answer::Escape:
            QTest::keyClick(nameField(dialog), Qt::Key_Escape);
            break;
        case Answer::Close:
            dialog.close();
            break;
        }
        if (dialog.isVisible()) {
            shown->stayedOpen = true;
            dialog.reject();
        }
    });
}

}  // namespace pickertest
