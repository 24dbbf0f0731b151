// What screen readers and other assistive technology see of the controls:
// names and descriptions that change nothing on the screen, the role of
// controls that are plain drawing surfaces to the toolkit, the bar's value,
// and controls kept out of their view.
//
// Call these while the window is being built, before it is shown: the
// toolkit keeps the first description it makes of a control.
#pragma once

#include <QAccessible>
#include <QObject>
#include <QString>

class QWidget;

namespace platform {

// Shows `control` to assistive technology as a control of `role`. A progress
// bar counts from 0 to 100 (see ProgressValue) and offers no action:
// it only shows. A status bar is named by its caption, the label whose buddy
// it is (or else by the text it shows), and offers its text; its changes are
// announced (see announceStatusChange). A window is a
// frame with its title for a name.
void exposeAs(QWidget& control, QAccessible::Role role);

// Tells assistive technology that the status bar's text went from `before`
// to `after`, as a removal and an insertion: screen readers speak a status
// bar's inserted text as it comes.
void announceStatusChange(QWidget& statusBar, const QString& before, const QString& after);

// A progress bar's value as assistive technology reads it, taken from the
// text drawn on the bar ("42%"): the number is its value, the text what a
// reader says; a change of the number is announced. exposeAs makes one for
// each progress bar, kept as the bar's child.
class ProgressValue : public QObject {
public:
    explicit ProgressValue(QWidget& bar);

    // The bar now shows `shown`. The bar is drawn again at an unchanged value
    // many times over (after every block of a job), so a text like the last
    // costs one comparison.
    void setShown(const QString& shown);

    int value() const { return value_; }
    const QString& shown() const { return shown_; }

private:
    QWidget& bar_;
    int value_;
    QString shown_;
};

// The value of `bar`, which exposeAs made a progress bar; none for another
// control.
ProgressValue* progressValueOf(const QWidget& bar);

// Keeps `control`, and what it holds, out of assistive technology's view:
// it is no child of its parent there and reports itself invisible.
void hideFromAccessibility(QWidget& control);

}  // namespace platform
