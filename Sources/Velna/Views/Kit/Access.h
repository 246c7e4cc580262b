#pragma once
// What screen readers are told about the controls that paint themselves. A painted button (a QAbstractButton)
// is already a button with a press action; it needs a name, which is its text or the name set here. The kit
// gives other painted controls their role: a choice among several is a radio button, a row is a list item;
// rows that one widget paints become list items of their own (AccessibleRows), and a painted stepper a spin
// box with its value (AccessibleStepper). Names come from the string table, so they follow the language.

#include <QAccessible>
#include <QKeySequence>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace Access {

// Reports `widget` to screen readers in `role` (Button, CheckBox, RadioButton, ListItem...) rather than as a
// plain client. A button keeps its press action and its checked state; any other widget is pressed by
// `press`, when given.
void setRole(QWidget* widget, QAccessible::Role role, std::function<void()> press = {});

// The name screen readers read for `widget`; set only when it changes, since each new name is announced.
void setName(QWidget* widget, const QString& name);

// The tooltip of a control that shows only a symbol, and its name for screen readers: the text, and in the
// tooltip the keys that run it as the desktop writes them.
void setTip(QWidget* widget, const QString& text, const QKeySequence& keys = {});

// Tells screen readers that the keyboard moved to row `row` of a widget that paints its rows itself.
void rowFocused(QWidget* widget, int row);

// Installs the kit's accessibility factory, once; the kit's own controls do it as they are made.
void install();

} // namespace Access

// A widget that paints several rows itself (a list, the parts of a breadcrumb): each row is a child of its
// own for screen readers, with a name, a place on screen and, unless the rows only show something, a press
// action.
class AccessibleRows {
public:
    AccessibleRows();
    virtual ~AccessibleRows() = default;

    virtual int accessibleRowCount() const = 0;
    virtual QString accessibleRowName(int row) const = 0;
    // In the widget's coordinates.
    virtual QRect accessibleRowRect(int row) const = 0;
    virtual void pressAccessibleRow(int row) = 0;
    virtual bool accessibleRowPressable() const { return true; }
    virtual QString accessibleRowDescription(int) const { return {}; }
    virtual bool accessibleRowSelected(int) const { return false; }
    // The row the keyboard is on, or -1.
    virtual int accessibleCurrentRow() const { return -1; }
    // What the rows are: list items, or links for a breadcrumb.
    virtual QAccessible::Role accessibleRowRole() const { return QAccessible::ListItem; }
};

// A painted control that steps a whole number up and down within a range.
class AccessibleStepper {
public:
    AccessibleStepper();
    virtual ~AccessibleStepper() = default;

    virtual int stepperValue() const = 0;
    virtual int stepperMinimum() const = 0;
    virtual int stepperMaximum() const = 0;
    virtual int stepperStep() const = 0;
    // Asks for a number of steps up (or, negative, down).
    virtual void stepperStepBy(int steps) = 0;
};
