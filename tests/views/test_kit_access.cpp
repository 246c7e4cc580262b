// The kit's keyboard and screen-reader parts: the order Tab reads a window in, what a widget that paints its
// own rows or steps a number tells screen readers, the roles the kit gives painted controls, the keys of rows
// and when the focus ring shows.
#include "Access.h"
#include "FocusRing.h"
#include "Kit.h"
#include "QtPrint.h"
#include "ReadingOrder.h"
#include "RowKeys.h"

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Keeps the order of the list and passes over widgets that are not buttons, so a comparison with
// its result says nothing about other kinds of widget that were in the list.
QStringList textsOf(const QList<QWidget*>& widgets) {
    QStringList texts;
    for (QWidget* widget : widgets)
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    return texts;
}

// Three rows of buttons, made from the last to the first; the second row has a hidden and a disabled one.
struct Rows {
    // The window owns the buttons once the layouts hand them over; made keeps plain pointers for
    // finding them and must not delete them.
    QWidget window;
    QList<QuietButton*> made;

    Rows() {
        auto* column = new QVBoxLayout(&window);
        QList<QHBoxLayout*> lines;
        for (int row = 0; row < 3; ++row)
            lines << new QHBoxLayout;
        for (const char* text : {"c2", "c1", "b3", "b2", "b1", "a2", "a1"})
            made << new QuietButton(QString::fromLatin1(text));
        for (QuietButton* button : std::as_const(made))
            lines[button->text().at(0).unicode() - 'a']->insertWidget(0, button);
        for (QHBoxLayout* line : std::as_const(lines))
            column->addLayout(line);
        // Hiding b2 before the window is shown marks it as hidden on purpose, so showing the
        // window does not bring it back. b3 stays visible but cannot take focus. Both must be
        // missing from the reading order.
        button("b2")->hide();
        button("b3")->setEnabled(false);
        window.resize(400, 200);
        window.show();
    }
    // Looks a button up by its text. The text must be one of the seven made above: for another the
    // result is null, and the tests use it without a check.
    QuietButton* button(const char* text) {
        for (QuietButton* b : std::as_const(made))
            if (b->text() == QLatin1String(text)) return b;
        return nullptr;
    }
};

TEST(ReadingOrder, FollowsWhereWidgetsStandNotWhenTheyWereMade) {
    Rows rows;
    // The order depends on geometry, which the layouts have given out by the time the window is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&rows.window));
    EXPECT_EQ(textsOf(ReadingOrder::of(&rows.window)), QStringList({"a1", "a2", "b1", "c1", "c2"}));
    // Right to left the rows read from their right-hand end, which is where they now begin.
    rows.window.setLayoutDirection(Qt::RightToLeft);
    // A change of direction takes effect when the layouts run again, so their events have to be
    // handled before positions are read.
    QApplication::processEvents();
    // Proves that the row really was mirrored. Without it, the same expected list below would also
    // pass if the direction had changed nothing.
    EXPECT_GT(rows.button("a1")->x(), rows.button("a2")->x());
    EXPECT_EQ(textsOf(ReadingOrder::of(&rows.window)), QStringList({"a1", "a2", "b1", "c1", "c2"}));
}

TEST(ReadingOrder, AWidgetShownOverRoomElsewhereIsReadAtItsRoom) {
    Rows rows;
    auto* room = new QWidget;
    // Index 1 of the column lies between the first and the second line of buttons. Inserting also
    // gives the room its parent, and so its owner.
    static_cast<QVBoxLayout*>(rows.window.layout())->insertWidget(1, room);
    room->setFixedHeight(30);
    auto* over = new QuietButton("over", false, &rows.window);
    ReadingOrder::readAt(over, room);
    over->show();
    // The window is already visible, so the new room is shown and laid out by queued events. They
    // run here, before the geometry of the button is set.
    QApplication::processEvents();
    over->setGeometry(0, 0, 40, 20); // drawn at the top of the window, read under the first row
    // By its own place the button would be read at the top of the window. Standing between a2 and
    // b1 can only come from the room it was tied to.
    EXPECT_EQ(textsOf(ReadingOrder::of(&rows.window)), QStringList({"a1", "a2", "over", "b1", "c1", "c2"}));
}

TEST(ReadingOrder, StepGoesRoundAndOnFromAControlBeingHidden) {
    Rows rows;
    rows.window.activateWindow();
    // A widget has the application's focus only while its window is active, so the checks on
    // focusWidget() need this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rows.window));
    // c2 is the last stop, so a step forward has to wrap to a1, and the step back from there has
    // to wrap to c2 again.
    rows.button("c2")->setFocus();
    ASSERT_TRUE(ReadingOrder::step(&rows.window, true));
    EXPECT_EQ(QApplication::focusWidget(), rows.button("a1"));
    ASSERT_TRUE(ReadingOrder::step(&rows.window, false));
    EXPECT_EQ(QApplication::focusWidget(), rows.button("c2"));
    // From a widget that is going away, the next is the one after where it stood.
    rows.button("b1")->setFocus();
    // No step is called here: Qt itself moves the focus off a widget that gets hidden. After b1
    // come the hidden b2 and the disabled b3, which are both skipped, so c1 is next.
    rows.button("b1")->hide();
    EXPECT_EQ(QApplication::focusWidget(), rows.button("c1"));

    QWidget empty;
    // With no control to go to, step reports false.
    EXPECT_FALSE(ReadingOrder::step(&empty, true));
}

// A list painted by one widget.
class Painted : public QWidget, public AccessibleRows {
public:
    // The single source for the count and the names, so taking an entry away changes what the row
    // functions answer at once.
    QStringList names{"Alpha", "Beta", "Gamma"};
    QList<int> pressed;
    int accessibleRowCount() const override { return int(names.size()); }
    // value() gives an empty string for a row out of range, where at() or [] would stop on an
    // assertion.
    QString accessibleRowName(int row) const override { return names.value(row); }
    // In the widget's own coordinates: at a width of 100, row 1 is (0, 20) with a size of 100 by
    // 20.
    QRect accessibleRowRect(int row) const override { return {0, row * 20, width(), 20}; }
    void pressAccessibleRow(int row) override { pressed << row; }
    bool accessibleRowSelected(int row) const override { return row == 1; }
    int accessibleCurrentRow() const override { return 2; }
};

TEST(Access, PaintedRowsAreNamedListItemsWithAPress) {
    Painted list;
    list.setFocusPolicy(Qt::TabFocus);
    list.resize(100, 60);
    list.show();
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&list);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::List);
    ASSERT_EQ(element->childCount(), 3);
    QAccessibleInterface* beta = element->child(1);
    ASSERT_TRUE(beta);
    EXPECT_EQ(beta->role(), QAccessible::ListItem);
    EXPECT_EQ(beta->text(QAccessible::Name), "Beta");
    EXPECT_TRUE(beta->state().selected);
    EXPECT_EQ(beta->parent(), element);
    // Parent and index have to agree in both directions, and asking for the same row again must
    // lead to the same element.
    EXPECT_EQ(element->indexOfChild(beta), 1);
    // Screen readers work in screen coordinates, so the row's local rectangle has to come back
    // moved by the place of the list on the screen.
    EXPECT_EQ(beta->rect(), QRect(list.mapToGlobal(QPoint(0, 20)), QSize(100, 20)));
    // A point 45 down falls in the third row, which covers 40 to 59, hence child 2.
    EXPECT_EQ(element->childAt(list.mapToGlobal(QPoint(5, 45)).x(), list.mapToGlobal(QPoint(5, 45)).y()),
              element->child(2));
    ASSERT_TRUE(beta->actionInterface());
    beta->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(list.pressed, QList<int>{1});
    // A row that is gone is no longer there to read.
    list.names.removeLast();
    EXPECT_EQ(element->childCount(), 2);
    EXPECT_FALSE(element->child(2));
}

class Steps : public QWidget, public AccessibleStepper {
public:
    int value = 20;
    int stepperValue() const override { return value; }
    int stepperMinimum() const override { return 0; }
    int stepperMaximum() const override { return 200; }
    int stepperStep() const override { return 5; }
    // Takes a number of steps, not an amount: 3 steps from 20 give 35. The result is held within
    // the limits, so 4 steps from 190 give 200. The 5 and the limits repeat what the functions
    // above report and must change with them.
    void stepperStepBy(int steps) override { value = std::clamp(value + 5 * steps, 0, 200); }
};

TEST(Access, AStepperIsASpinBoxWithItsValue) {
    Steps stepper;
    stepper.setAccessibleName("New cards a day");
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&stepper);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::SpinBox);
    EXPECT_EQ(element->text(QAccessible::Name), "New cards a day");
    EXPECT_EQ(element->text(QAccessible::Value), "20");
    ASSERT_TRUE(element->valueInterface());
    EXPECT_EQ(element->valueInterface()->maximumValue(), 200);
    // One increase is one step of 5, from 20 to 25.
    element->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
    EXPECT_EQ(stepper.value, 25);
    // The value changes in stepperStepBy alone, so setting 40 from 25 has to arrive there as three
    // steps of 5.
    element->valueInterface()->setCurrentValue(40);
    EXPECT_EQ(stepper.value, 40);
}

// A painted choice that checks itself only when told to.
class Choice : public QAbstractButton {
public:
    Choice() {
        setCheckable(true);
        setText("Sepia");
        Access::setRole(this, QAccessible::RadioButton);
    }

protected:
    // QAbstractButton leaves painting pure virtual, so a body is needed even though nothing has to
    // be drawn here.
    void paintEvent(QPaintEvent*) override {}
    // With the default, a click would flip the check. Emptied, a click just emits clicked, and
    // checked changes through setChecked.
    void nextCheckState() override {}
};

TEST(Access, AGivenRoleKeepsTheControlsStateAndPress) {
    Choice choice;
    int clicks = 0;
    QObject::connect(&choice, &QAbstractButton::clicked, [&] { ++clicks; });
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&choice);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->role(), QAccessible::RadioButton);
    EXPECT_EQ(element->text(QAccessible::Name), "Sepia");
    EXPECT_TRUE(element->state().checkable);
    EXPECT_FALSE(element->state().checked);
    // The element was fetched earlier, so this shows that it reads the checked state from the live
    // button.
    choice.setChecked(true);
    EXPECT_TRUE(element->state().checked);
    ASSERT_TRUE(element->actionInterface());
    EXPECT_TRUE(
        element->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
    // The toggle must go through a real click. It is counted through the signal, since
    // nextCheckState leaves the check as it was.
    element->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(clicks, 1);

    // A widget that is no button is pressed by what it was given.
    QWidget row;
    int pressed = 0;
    // A plain QWidget has no click to perform, so the function given with the role is what a press
    // runs.
    Access::setRole(&row, QAccessible::Button, [&] { ++pressed; });
    QAccessibleInterface* rowElement = QAccessible::queryAccessibleInterface(&row);
    ASSERT_TRUE(rowElement);
    EXPECT_EQ(rowElement->role(), QAccessible::Button);
    rowElement->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(pressed, 1);
}

TEST(Access, ASymbolsTipNamesItWithoutItsKeys) {
    IconButton button("plus", 24);
    Access::setTip(&button, "New folder", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N));
    EXPECT_EQ(button.accessibleName(), "New folder");
    // Two spaces part the name from the keys in the tip. The accessible name above has to stop
    // before them.
    EXPECT_TRUE(button.toolTip().startsWith("New folder  ")) << button.toolTip().toStdString();
    EXPECT_TRUE(button.toolTip().contains("Ctrl")) << button.toolTip().toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&button)->text(QAccessible::Name), "New folder");
}

TEST(RowKeys, MoveAlongTheRowsAndHoldAtTheEnds) {
    // A current of -1 means that no row is current yet; an expected -1 means that the key is not a
    // step and is left to others.
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        int current;
        Qt::Orientation along;
        Qt::LayoutDirection direction;
        int expected;
    };
    // All cases run over 4 rows, 0 to 3. Down at 3 and Up at 0 stay put, and Up from no row lands
    // on 0. Right means nothing in a vertical list; in a horizontal one it goes from 1 to 2, or to
    // 0 when read right to left. With Ctrl, Down is no step.
    const Case cases[] = {
        {Qt::Key_Down, Qt::NoModifier, 0, Qt::Vertical, Qt::LeftToRight, 1},
        {Qt::Key_Down, Qt::NoModifier, 3, Qt::Vertical, Qt::LeftToRight, 3},
        {Qt::Key_Up, Qt::NoModifier, 0, Qt::Vertical, Qt::LeftToRight, 0},
        {Qt::Key_Up, Qt::NoModifier, -1, Qt::Vertical, Qt::LeftToRight, 0},
        {Qt::Key_End, Qt::NoModifier, 0, Qt::Vertical, Qt::LeftToRight, 3},
        {Qt::Key_Home, Qt::NoModifier, 2, Qt::Horizontal, Qt::LeftToRight, 0},
        {Qt::Key_Right, Qt::NoModifier, 1, Qt::Vertical, Qt::LeftToRight, -1},
        {Qt::Key_Right, Qt::NoModifier, 1, Qt::Horizontal, Qt::LeftToRight, 2},
        {Qt::Key_Right, Qt::NoModifier, 1, Qt::Horizontal, Qt::RightToLeft, 0},
        {Qt::Key_Left, Qt::NoModifier, 1, Qt::Horizontal, Qt::RightToLeft, 2},
        {Qt::Key_Down, Qt::ControlModifier, 0, Qt::Vertical, Qt::LeftToRight, -1},
        {Qt::Key_A, Qt::NoModifier, 0, Qt::Vertical, Qt::LeftToRight, -1},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(RowKeys::step(event, c.current, 4, c.along, c.direction), c.expected)
            << c.key << " from " << c.current;
    }
    // With no rows there is nowhere to land, so even a plain Down gives -1 rather than row 0.
    EXPECT_EQ(RowKeys::step(QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier), 0, 0), -1);
    EXPECT_TRUE(RowKeys::activates(QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier)));
    EXPECT_TRUE(RowKeys::activates(QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier)));
    EXPECT_FALSE(RowKeys::activates(QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::ShiftModifier)));
}

TEST(FocusRing, ShowsWhereTheKeyboardIsNotWhereAClickLeftTheFocus) {
    QWidget window;
    auto* list = new QWidget(&window);
    list->setFocusPolicy(Qt::StrongFocus);
    // Called before the list gets any focus, so that the reason for the first one is already
    // followed.
    FocusRing::trackClicks(list);
    auto* other = new QuietButton("Other", false, &window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    other->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(FocusRing::shows(other));
    EXPECT_FALSE(FocusRing::shows(list));
    // The list now holds the focus and still shows no ring, because a click brought it there.
    list->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(FocusRing::shows(list));
    EXPECT_FALSE(FocusRing::shows(other));
    // The focus has to leave the list first: setting it on a widget that already has it sends no
    // new focus event, and the Backtab reason below would go unnoticed.
    other->setFocus(Qt::TabFocusReason);
    list->setFocus(Qt::BacktabFocusReason);
    EXPECT_TRUE(FocusRing::shows(list));
}

} // namespace
