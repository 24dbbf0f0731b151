#include "accessibility/accessibility.h"

#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QLabel>
#include <QVariant>
#include <QWidget>

namespace platform {
namespace {

// Dynamic properties that tell the factory below what a control is.
constexpr const char* RoleProperty = "farvelo_accessibleRole";
constexpr const char* HiddenProperty = "farvelo_accessibleHidden";
constexpr const char* HidesChildrenProperty = "farvelo_accessibleHidesChildren";

constexpr int ProgressMinimum = 0;
constexpr int ProgressMaximum = 100;

bool hidden(const QWidget* widget) { return widget->property(HiddenProperty).toBool(); }

// The child controls that assistive technology sees: the toolkit's choice
// (no windows of their own) less those kept out of view.
QList<QWidget*> shownChildren(const QWidget* parent) {
    QList<QWidget*> shown;
    for (QObject* child : parent->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && !widget->isWindow() && !hidden(widget)) {
            shown << widget;
        }
    }
    return shown;
}

// The label that names `control` (whose buddy it is) among its siblings.
const QLabel* captionOf(const QWidget& control) {
    const QWidget* parent = control.parentWidget();
    if (!parent) {
        return nullptr;
    }
    for (const QLabel* label : parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == &control) {
            return label;
        }
    }
    return nullptr;
}

// A control described by its properties: its role, its children less the
// hidden ones, a value for a progress bar; a status bar named by its caption
// (the label whose buddy it is), as screen readers name a status line by what
// stands beside it and read its changing text as text, or by its text when it
// has no caption.
//
// A progress bar is a read-only indicator: a value and no actions. Qt's AT-SPI
// bridge offers "Increase" and "Decrease" on everything that has a value: it
// asks for the action interface and, right after it, for the value one
// (QAccessibleBridgeUtils::effectiveActionNames). So the value is withheld
// from a question that comes right after the one for actions; every other
// question, the AT-SPI Value interface's among them, gets it.
//
// A status bar also offers its text, so that a change of it reaches screen
// readers as the text that was removed and the text that was inserted, as
// they announce a status bar's live changes.
class Described : public QAccessibleWidget,
                  public QAccessibleValueInterface,
                  public QAccessibleTextInterface {
public:
    Described(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        const bool afterActions = askedForActions_;
        askedForActions_ = type == QAccessible::ActionInterface;
        if (type == QAccessible::ValueInterface && role() == QAccessible::ProgressBar) {
            return afterActions ? nullptr : static_cast<QAccessibleValueInterface*>(this);
        }
        if (type == QAccessible::ActionInterface && role() == QAccessible::ProgressBar) {
            return nullptr;
        }
        if (type == QAccessible::TextInterface && role() == QAccessible::StatusBar) {
            return static_cast<QAccessibleTextInterface*>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (role() == QAccessible::StatusBar) {
                if (const QLabel* caption = captionOf(*widget())) {
                    return caption->text();
                }
            }
            if (const auto* label = qobject_cast<const QLabel*>(widget())) {
                return label->text();
            }
        }
        if (kind == QAccessible::Value && role() == QAccessible::ProgressBar) {
            const ProgressValue* progress = progressValueOf(*widget());
            return progress ? progress->shown() : QString();
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        if (hidden(widget())) {
            state.invisible = true;
        }
        return state;
    }

    int childCount() const override { return hasNoChildren() ? 0 : shownChildren(widget()).size(); }

    QAccessibleInterface* child(int index) const override {
        if (hasNoChildren()) {
            return nullptr;
        }
        const QList<QWidget*> children = shownChildren(widget());
        return index >= 0 && index < children.size()
                   ? QAccessible::queryAccessibleInterface(children.at(index))
                   : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || hasNoChildren()) {
            return -1;
        }
        return shownChildren(widget()).indexOf(qobject_cast<QWidget*>(child->object()));
    }

    QVariant currentValue() const override {
        const ProgressValue* progress = progressValueOf(*widget());
        return progress ? progress->value() : ProgressMinimum;
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return ProgressMaximum; }
    QVariant minimumValue() const override { return ProgressMinimum; }
    QVariant minimumStepSize() const override { return 1; }

    // The status bar's text, which cannot be selected or edited.
    QString text(int startOffset, int endOffset) const override {
        return shownText().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return static_cast<int>(shownText().size()); }
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    // A hidden control shows nothing of what it holds; a bar is one surface.
    bool hasNoChildren() const { return hidden(widget()) || role() == QAccessible::ProgressBar; }

    QString shownText() const {
        const auto* label = qobject_cast<const QLabel*>(widget());
        return label ? label->text() : QString();
    }

    bool askedForActions_ = false;
};

QAccessibleInterface* describe(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        return nullptr;
    }
    const QVariant role = widget->property(RoleProperty);
    if (role.isValid()) {
        return new Described(widget, static_cast<QAccessible::Role>(role.toInt()));
    }
    if (hidden(widget)) {
        return new Described(widget, QAccessible::Client);
    }
    if (widget->property(HidesChildrenProperty).toBool()) {
        // A container of a hidden control keeps the toolkit's role for it.
        return new Described(widget, widget->isWindow() ? QAccessible::Window : QAccessible::Grouping);
    }
    return nullptr;
}

void installFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(&describe);
        return true;
    }();
    (void)installed;
}

}  // namespace

void exposeAs(QWidget& control, QAccessible::Role role) {
    installFactory();
    control.setProperty(RoleProperty, static_cast<int>(role));
    if (role == QAccessible::ProgressBar && !progressValueOf(control)) {
        new ProgressValue(control);
    }
}

ProgressValue::ProgressValue(QWidget& bar) : QObject(&bar), bar_(bar), value_(ProgressMinimum) {}

void ProgressValue::setShown(const QString& shown) {
    if (shown == shown_) {
        return;
    }
    shown_ = shown;
    bool isNumber = false;
    const int value = QString(shown).remove(u'%').trimmed().toInt(&isNumber);
    if (!isNumber || value == value_) {
        return;
    }
    value_ = value;
    QAccessibleValueChangeEvent changed(&bar_, value);
    QAccessible::updateAccessibility(&changed);
}

ProgressValue* progressValueOf(const QWidget& bar) {
    for (QObject* child : bar.children()) {
        if (auto* value = dynamic_cast<ProgressValue*>(child)) {
            return value;
        }
    }
    return nullptr;
}

void announceStatusChange(QWidget& statusBar, const QString& before, const QString& after) {
    if (before == after) {
        return;
    }
    if (!before.isEmpty()) {
        QAccessibleTextRemoveEvent removed(&statusBar, 0, before);
        QAccessible::updateAccessibility(&removed);
    }
    if (!after.isEmpty()) {
        QAccessibleTextInsertEvent inserted(&statusBar, 0, after);
        QAccessible::updateAccessibility(&inserted);
    }
}

void hideFromAccessibility(QWidget& control) {
    installFactory();
    control.setProperty(HiddenProperty, true);
    if (QWidget* parent = control.parentWidget()) {
        parent->setProperty(HidesChildrenProperty, true);
    }
}

}  // namespace platform
