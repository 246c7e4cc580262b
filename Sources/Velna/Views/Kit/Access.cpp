/*
 * Gives painted widgets a voice for screen readers. A factory installed with Qt picks an interface
 * for a widget: one with child rows for AccessibleRows, a spin box for AccessibleStepper, and a
 * control for a widget that was given a role through setRole(). The interfaces keep no copy of
 * names, states or values; they ask the widget at each call, so they follow its changes. Rows are
 * no objects of their own, so their interfaces are made on demand, registered and later deleted by
 * the list that owns them. Either mixin's constructor, or setRole(), installs the factory.
 */
#include "Access.h"

#include "KeyText.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

namespace {

// The role (and, for a widget that is no button, the press) given to a widget, kept as a child of it.
class GivenRole : public QObject {
public:
    // The widget is the QObject parent, so the role is deleted along with it.
    GivenRole(QWidget* widget, QAccessible::Role role, std::function<void()> press)
        : QObject(widget), role(role), press(std::move(press)) {}
    QAccessible::Role role;
    std::function<void()> press;
};

// GivenRole has no Q_OBJECT macro, so qobject_cast cannot tell it from other children and
// dynamic_cast is used. setRole() reuses the one it finds, so a widget has at most one.
GivenRole* givenRole(const QWidget* widget) {
    for (QObject* child : widget->children())
        if (auto* given = dynamic_cast<GivenRole*>(child)) return given;
    return nullptr;
}

// A painted control in the role it was given.
class ControlAccessible : public QAccessibleWidget {
public:
    explicit ControlAccessible(QWidget* widget) : QAccessibleWidget(widget) {}

    // Read from the widget at each call, so a role changed by a later setRole() holds without a
    // new interface.
    QAccessible::Role role() const override {
        const GivenRole* given = givenRole(widget());
        return given ? given->role : QAccessible::Client;
    }

    // A name set on the widget wins; a button without one is called by its text.
    QString text(QAccessible::Text kind) const override {
        QString said = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && said.isEmpty())
            if (const QAbstractButton* b = button()) said = b->text();
        return said;
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // A widget that is no button keeps the plain widget state, whatever its given role.
        if (const QAbstractButton* b = button()) {
            state.pressed = b->isDown();
            if (b->isCheckable()) {
                state.checkable = true;
                state.checked = b->isChecked();
            }
        }
        return state;
    }

    // Offers toggle or press, not both, followed by the actions of the base class. A disabled
    // widget, or one with nothing to press, offers just those of the base.
    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled() && pressable())
            names << (toggles() ? QAccessibleActionInterface::toggleAction()
                                : QAccessibleActionInterface::pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    // Press and toggle do the same thing, whichever of them actionNames() offered. A real button
    // is clicked, so its usual signals run, and a press given with the role is used only for a
    // widget that is no button. Both names end here even when there is nothing to press; other
    // names go on to the base class.
    void doAction(const QString& name) override {
        if (!widget()->isEnabled()) return;
        if (name == QAccessibleActionInterface::pressAction() ||
            name == QAccessibleActionInterface::toggleAction()) {
            if (QAbstractButton* b = button())
                b->click();
            else if (const GivenRole* given = givenRole(widget()); given && given->press)
                given->press();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QAbstractButton* button() const { return qobject_cast<QAbstractButton*>(widget()); }
    bool pressable() const {
        const GivenRole* given = givenRole(widget());
        return button() || (given && given->press);
    }
    // The role counts as well as the button: a widget in the role of a radio button or check box
    // offers toggle even when it is not a checkable button.
    bool toggles() const {
        const QAbstractButton* b = button();
        return role() == QAccessible::RadioButton || role() == QAccessible::CheckBox ||
               (b && b->isCheckable());
    }
};

// One row of a widget that paints its rows.
class RowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    RowAccessible(QWidget* owner, AccessibleRows* rows, int row) : owner(owner), rows(rows), row(row) {}

    // The owner is tested first, because rows points into that same widget and must not be used
    // once it is gone. The count is tested because the list may have shrunk since this row was
    // handed out: row 5 becomes invalid when 5 rows are left.
    bool isValid() const override { return owner && row < rows->accessibleRowCount(); }
    // A row has no QObject behind it, so Qt cannot find its interface through one; RowsAccessible
    // keeps it by its registered id.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return owner ? owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        if (!isValid()) return {};
        if (kind == QAccessible::Name) return rows->accessibleRowName(row);
        if (kind == QAccessible::Description) return rows->accessibleRowDescription(row);
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const QRect local = rows->accessibleRowRect(row);
        // The row's rectangle is in the widget's coordinates while accessibility works in screen
        // coordinates, so the corner is mapped and the size kept.
        return QRect(owner->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return rows->accessibleRowRole(); }

    QAccessible::State state() const override {
        QAccessible::State state;
        // An invalid row reports just that and returns before its number is passed to the widget.
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !owner->isVisible();
        state.disabled = !owner->isEnabled();
        state.selectable = rows->accessibleRowPressable();
        state.selected = rows->accessibleRowSelected(row);
        state.focusable = owner->focusPolicy() != Qt::NoFocus;
        // Keyboard focus belongs to the whole widget, so a row counts as focused when the widget
        // has focus and the row is its current one.
        state.focused = owner->hasFocus() && rows->accessibleCurrentRow() == row;
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        // The cast matters: the result is a void pointer, and with two base classes the action
        // part lies at another address than the object itself.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    QStringList actionNames() const override {
        return pressable() ? QStringList{pressAction()} : QStringList();
    }
    void doAction(const QString& name) override {
        // Checked again here, since the row may have gone or the widget been disabled after the
        // action was offered.
        if (name == pressAction() && pressable()) rows->pressAccessibleRow(row);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    QPointer<QWidget> owner;
    AccessibleRows* rows;
    const int row;

private:
    bool pressable() const { return isValid() && owner->isEnabled() && rows->accessibleRowPressable(); }
};

// A widget of painted rows: a list (or, for links, a group) whose children are its rows.
class RowsAccessible : public QAccessibleWidget {
public:
    // The widget's own role is chosen once, when the interface is made: List if its rows are list
    // items, Grouping for rows of another role.
    RowsAccessible(QWidget* widget, AccessibleRows* rows)
        : QAccessibleWidget(widget, rows->accessibleRowRole() == QAccessible::ListItem
                                        ? QAccessible::List
                                        : QAccessible::Grouping),
          rows(rows) {}

    // The rows belong to no QObject whose end would remove them from Qt's cache, so they are
    // deleted here by id.
    ~RowsAccessible() override {
        for (const QAccessible::Id id : std::as_const(made))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return rows->accessibleRowCount(); }

    // Makes a row's interface at the first request and finds it by index afterwards, so repeated
    // questions get the same object and id. An entry stays when the list shrinks and serves again
    // when it grows back; the interface stands for a position and not for the content shown there.
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= rows->accessibleRowCount()) return nullptr;
        if (const auto found = made.constFind(index); found != made.cend())
            return QAccessible::accessibleInterface(*found);
        auto* row = new RowAccessible(widget(), rows, index);
        made.insert(index, QAccessible::registerAccessibleInterface(row));
        return row;
    }

    // Accepts rows of this widget that still exist; a row of another list or one past the end
    // gives -1.
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        return row && row->owner == widget() && row->row < childCount() ? row->row : -1;
    }

    // The point comes in screen coordinates. Rows are tried from the top index on, and the first
    // whose rectangle holds it is returned.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint at = widget()->mapFromGlobal(QPoint(x, y));
        for (int row = 0; row < childCount(); ++row)
            if (rows->accessibleRowRect(row).contains(at)) return child(row);
        return nullptr;
    }

    QAccessibleInterface* focusChild() const override {
        const int current = rows->accessibleCurrentRow();
        // A current row below 0 means there is none, so no child is reported even though the
        // widget has focus.
        return widget()->hasFocus() && current >= 0 ? child(current) : nullptr;
    }

private:
    AccessibleRows* rows;
    mutable QHash<int, QAccessible::Id> made;
};

// A painted stepper: a spin box with its value.
class StepperAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    StepperAccessible(QWidget* widget, AccessibleStepper* stepper)
        : QAccessibleWidget(widget, QAccessible::SpinBox), stepper(stepper) {}

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value) return QString::number(stepper->stepperValue());
        return QAccessibleWidget::text(kind);
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QVariant currentValue() const override { return stepper->stepperValue(); }
    // The stepper moves by steps, so the wanted value is turned into a number of them. From 10
    // with a step of 5, asking for 27 gives 17 / 5 = 3 steps up, the remainder dropped; asking for
    // 8 gives 0. A step below 1 counts as 1, which avoids dividing by zero.
    void setCurrentValue(const QVariant& value) override {
        const int step = std::max(stepper->stepperStep(), 1);
        stepper->stepperStepBy((value.toInt() - stepper->stepperValue()) / step);
    }
    QVariant maximumValue() const override { return stepper->stepperMaximum(); }
    QVariant minimumValue() const override { return stepper->stepperMinimum(); }
    QVariant minimumStepSize() const override { return stepper->stepperStep(); }

    QStringList actionNames() const override {
        QStringList names;
        if (widget()->isEnabled())
            names << QAccessibleActionInterface::increaseAction()
                  << QAccessibleActionInterface::decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == QAccessibleActionInterface::increaseAction())
            stepper->stepperStepBy(1);
        else if (name == QAccessibleActionInterface::decreaseAction())
            stepper->stepperStepBy(-1);
        else
            QAccessibleWidget::doAction(name);
    }

private:
    AccessibleStepper* stepper;
};

// The order decides: painted rows come before a stepper, and both before a given role, so
// setRole() does not change the interface of a widget with rows. Null leaves the object to Qt's
// other factories and its defaults.
QAccessibleInterface* kitFactory(const QString&, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) return nullptr;
    if (auto* rows = dynamic_cast<AccessibleRows*>(widget)) return new RowsAccessible(widget, rows);
    if (auto* stepper = dynamic_cast<AccessibleStepper*>(widget))
        return new StepperAccessible(widget, stepper);
    if (givenRole(widget)) return new ControlAccessible(widget);
    return nullptr;
}

} // namespace

namespace Access {

void install() {
    // The initializer of a static runs at the first call only, so every widget may call install()
    // without adding the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(kitFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setRole(QWidget* widget, QAccessible::Role role, std::function<void()> press) {
    install();
    // A second call replaces role and press in place. A ControlAccessible already made reads them
    // from here, so it needs no renewal.
    if (GivenRole* given = givenRole(widget)) {
        given->role = role;
        given->press = std::move(press);
        return;
    }
    new GivenRole(widget, role, std::move(press));
    // Qt makes a widget's interface for the first accessibility event about it, with or without a screen
    // reader (a button made checkable sends one): one made before the role was given is dropped.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
        made && !dynamic_cast<ControlAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void setTip(QWidget* widget, const QString& text, const QKeySequence& keys) {
    widget->setToolTip(keys.isEmpty() ? text : KeyText::tip(text, keys));
    // The name is the text without the keys, so the shortcut shown in the tip is not read out as
    // part of the name.
    setName(widget, text);
}

void setName(QWidget* widget, const QString& name) {
    // An equal name is not set again, so a page that repeats it at each refresh does not announce
    // a change.
    if (widget->accessibleName() != name) widget->setAccessibleName(name);
}

// Reports that the focus moved to a painted row. Qt sees just the widget take focus, so moving
// between its rows has to be announced by the widget's own code. Nothing is sent when no
// accessibility client is active, for a negative row, or for one past the end, where child() gives
// null.
void rowFocused(QWidget* widget, int row) {
    if (!QAccessible::isActive() || row < 0) return;
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(widget);
    if (QAccessibleInterface* item = list ? list->child(row) : nullptr) {
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace Access

// Having rows is enough to get the factory installed: this runs while the widget is being
// constructed, so no separate call is needed. AccessibleStepper does the same.
AccessibleRows::AccessibleRows() {
    Access::install();
}

AccessibleStepper::AccessibleStepper() {
    Access::install();
}
