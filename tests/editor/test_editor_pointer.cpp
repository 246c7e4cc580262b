// The note text view under the pointer and its own panels: check boxes, links opened with Ctrl, the
// context menu and the find bar.
#include "EditorTesting.h"
#include "FindBar.h"
#include "QtPrint.h"
#include "Workspace.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace EditorTesting;

namespace {

const DeltaAttrs check{{"k", "check"}};
// An unticked box has no "c" key, rather than a false one, which is why tickedAt() asks just
// whether the key is there.
const DeltaAttrs ticked{{"k", "check"}, {"c", true}};

class EditorPointer : public testing::Test {
protected:
    void SetUp() override {
        view.resize(700, 400);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // Links are recorded in opened instead of being opened. The function holds this fixture,
        // so TearDown has to take it out before the object goes.
        Workspace::setOpener([this](const QUrl& url) { opened << url; });
    }
    void TearDown() override { Workspace::setOpener({}); }

    // The viewport point at the middle of a paragraph's check box, as laid out now.
    QPoint boxOf(int paragraph) {
        const QTextBlock block = view.document()->findBlockByNumber(paragraph);
        // The hit area is in document coordinates and a click needs viewport ones, so the scroll
        // value comes off below. After scrolling the point must be asked for again.
        const std::optional<QRectF> area = view.decorations().checkHitArea(*view.document(), block);
        EXPECT_TRUE(area);
        const QPointF inDocument = area ? area->center() : QPointF();
        return (inDocument - QPointF(0, view.verticalScrollBar()->value())).toPoint();
    }
    // A point on the character at a place.
    QPoint on(int position) {
        QTextCursor at(view.document());
        at.setPosition(position);
        // cursorRect is already in viewport coordinates. The 3 pixels move the point off the
        // boundary and onto the character after it.
        return view.cursorRect(at).center() + QPoint(3, 0);
    }
    void press(QEvent::Type type, const QPoint& at, Qt::KeyboardModifiers modifiers = {}) {
        // A release reports no button held, since Qt's state of the buttons leaves out the one
        // that caused the release.
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        QApplication::sendEvent(view.viewport(), &event);
    }
    bool tickedAt(int paragraph) const { return view.blockAttrs(start(view, paragraph)).contains("c"); }

    NoteTextView view;
    QList<QUrl> opened;
};

} // namespace

TEST_F(EditorPointer, CheckBoxesTickWhereTheyAreAfterScrollingWithoutMovingTheCaret) {
    QList<Para> lines{{"Note", title}};
    // Sixty lines make the note taller than the 400-pixel view, so the boxes lie below the first
    // screen. With the title before them, the boxes are paragraphs 61 and 62.
    for (int i = 0; i < 60; ++i)
        lines.append({QStringLiteral("line %1").arg(i), {}});
    lines.append({"far down", check});
    lines.append({"done", ticked});
    view.load(doc(lines));
    const int far = int(lines.size()) - 2;
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    QApplication::processEvents();
    placeCaret(view, start(view, 3) + 2);
    QSignalSpy edits(&view, &NoteTextView::edited);
    QSignalSpy levels(view.document(), &QTextDocument::undoCommandAdded);

    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, boxOf(far));
    EXPECT_TRUE(tickedAt(far));
    EXPECT_EQ(view.textCursor().position(), start(view, 3) + 2);
    EXPECT_EQ(levels.count(), 1);
    // The tick is in the document at once and must be one undo level. The edited signal is given a
    // turn of the event loop, and may come more than once.
    QApplication::processEvents();
    EXPECT_GE(edits.count(), 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, boxOf(far + 1));
    EXPECT_FALSE(tickedAt(far + 1));

    // A double click is two clicks on the box, never a word selected.
    const QPoint box = boxOf(far);
    // The box starts ticked: the first click clears it and the double click sets it again. Were
    // the second click swallowed, the box would end up clear.
    press(QEvent::MouseButtonPress, box);
    press(QEvent::MouseButtonRelease, box);
    press(QEvent::MouseButtonDblClick, box);
    press(QEvent::MouseButtonRelease, box);
    EXPECT_TRUE(tickedAt(far));
    EXPECT_FALSE(view.textCursor().hasSelection());

    // Beside the box is text; the right button and a read-only view tick nothing.
    QTest::mouseClick(view.viewport(), Qt::RightButton, {}, boxOf(far));
    EXPECT_TRUE(tickedAt(far));
    view.setReadOnly(true);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, boxOf(far));
    EXPECT_TRUE(tickedAt(far));
    view.setReadOnly(false);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, on(start(view, far) + 3));
    EXPECT_TRUE(tickedAt(far));
    EXPECT_EQ(view.textCursor().block().blockNumber(), far);
}

TEST_F(EditorPointer, CtrlClickOpensWebAndMailLinksOnly) {
    view.load(NativeDoc{{line("Note", title), DeltaOp("web", {{"l", "https://example.org/a"}}), DeltaOp(" "),
                         DeltaOp("mail", {{"l", "mailto:ann@example.org"}}), DeltaOp(" "),
                         DeltaOp("file", {{"l", "file:///etc/passwd"}}), DeltaOp(" "),
                         line("HTTP", {{"l", "HTTP://example.org"}})},
                        std::nullopt});
    const int at = start(view, 1);
    // In the line "web mail file HTTP" the words start at 0, 4, 9 and 14, so the offsets 1, 5, 10
    // and 16 each fall inside a different word.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, on(at + 1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, on(at + 5));
    EXPECT_EQ(opened, QList<QUrl>({QUrl("https://example.org/a"), QUrl("mailto:ann@example.org")}));

    // Another scheme, a scheme in capitals, or no Ctrl: the caret goes there and nothing opens.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, on(at + 10));
    EXPECT_EQ(view.textCursor().block().blockNumber(), 1);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ControlModifier, on(at + 16));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, on(at + 1));
    EXPECT_EQ(opened.size(), 2);
    EXPECT_EQ(view.textCursor().position(), at + 1);
}

TEST_F(EditorPointer, TheContextMenuIsTheEditorsOwn) {
    view.load(doc({{"Note", title}, {"word", {}}}));
    placeCaret(view, end(view, 1), start(view, 1));
    QStringList titles;
    QList<bool> enabled;
    // Set before the event is sent, because the menu runs its own event loop and sendEvent returns
    // once it is closed. The timer fires inside that loop.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        // Separators are left out of the lists but count in actions(): Cut is third in titles, yet
        // has index 3 below, with one separator before it.
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) {
                titles << action->text().section('\t', 0, 0);
                enabled << action->isEnabled();
            }
        // Cut goes through the editor.
        menu->actions()[3]->trigger();
        // Ends the menu's loop; left open, the menu would keep the test waiting.
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, on(start(view, 1)), view.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view.viewport(), &event);
    EXPECT_EQ(titles, QStringList({"Undo", "Redo", "Cut", "Copy", "Paste", "Select All"}));
    // Paste depends on what the clipboard held when the test began, so its entry is compared with
    // itself. value() gives false, not an index error, if the list is short.
    EXPECT_EQ(enabled, QList<bool>({false, false, true, true, enabled.value(4), true}));
    EXPECT_EQ(paras(view)[1].text, "");
    EXPECT_TRUE(view.document()->isUndoAvailable());
}

TEST_F(EditorPointer, FindBarGoesFromMatchToMatchAndGivesTheKeyboardBack) {
    view.load(doc({{"Cells", title}, {"A cell is small.", {}}, {"Every CELL comes from a cell.", {}}}));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = view.findBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->field()->hasFocus());
    QTest::keyClicks(bar->field(), "cell");
    // One in the title, one in the first line and two in the second: case does not count, and a
    // match may be part of a word.
    ASSERT_EQ(bar->matches().size(), 4);
    EXPECT_EQ(view.extraSelections().size(), 3); // the current match is the selection
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(bar->current(), 1);
    EXPECT_EQ(view.textCursor().selectionStart(), start(view, 1) + 2);
    // Two steps back: from match 1 to 0, then round to the last, 3.
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->current(), 3);
    QTest::keyClicks(bar->field(), "z");
    EXPECT_TRUE(bar->matches().isEmpty());
    QTest::keyClick(bar->field(), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_TRUE(view.extraSelections().isEmpty());
    EXPECT_TRUE(view.hasFocus());
}

TEST_F(EditorPointer, TypingWithTheFindBarOpenMovesNeitherCaretNorSelection) {
    view.load(doc({{"Biology", title}, {"one cell here", {}}, {"a cell again", {}}}));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = view.findBar();
    QTest::keyClicks(bar->field(), "cell");
    ASSERT_EQ(bar->matches().size(), 2);

    // Back in the text, at the start of the first line, the writer types: the highlights follow the text.
    view.setFocus();
    placeCaret(view, start(view, 1));
    QTest::keyClicks(&view, "xy");
    EXPECT_EQ(paras(view)[1].text, "xyone cell here");
    EXPECT_EQ(view.textCursor().position(), start(view, 1) + 2);
    EXPECT_FALSE(view.textCursor().hasSelection());
    ASSERT_EQ(bar->matches().size(), 2);
    // The two letters typed and "one " make 2 + 4 = 6, so the match has moved with its text.
    EXPECT_EQ(bar->matches()[0].selectionStart(), start(view, 1) + 6);
    EXPECT_EQ(view.extraSelections().size(), 2); // none is selected, so both are tinted

    // A typed match is found too; Backspace and Undo move nothing either.
    QTest::keyClicks(&view, " cell");
    QTest::keyClick(&view, Qt::Key_Backspace);
    QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
    // After the undo the line is "xy cellone cell here" again, with matches at 3 and 11; the third
    // is in the next line.
    EXPECT_EQ(bar->matches().size(), 3);
    EXPECT_FALSE(view.textCursor().hasSelection());

    // Return in the bar goes to the first match after the caret, Shift+Return to the one before it.
    QTest::keyClick(bar->field(), Qt::Key_Return);
    EXPECT_EQ(view.textCursor().selectedText(), "cell");
    EXPECT_EQ(bar->current(), 1);
    placeCaret(view, start(view, 2));
    QTest::keyClicks(&view, "z");
    // The caret stands after the z and before that line's own match, so the one before it is the
    // second in the line above, at 11.
    QTest::keyClick(bar->field(), Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(bar->current(), 1);
    EXPECT_EQ(view.textCursor().selectionStart(), start(view, 1) + 11);
}

TEST_F(EditorPointer, TabGoesRoundTheFindBarsNamedButtonsAndLeavesTheTextAlone) {
    view.load(doc({{"Cells", title}, {"A cell is small.", {}}, {"Every cell comes from a cell.", {}}}));
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_F, Qt::ControlModifier);
    FindBar* bar = view.findBar();
    ASSERT_TRUE(bar);
    QTest::keyClicks(bar->field(), "cell");
    const QString before = view.toPlainText();
    // The field, three buttons and the field again: four presses of Tab make five entries when the
    // round closes.
    QList<QWidget*> reached{QApplication::focusWidget()};
    for (int i = 0; i < 4; ++i) {
        // Sent to whichever widget has the focus now, so a Tab that strayed into the note would
        // show in its text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        reached << QApplication::focusWidget();
    }
    EXPECT_EQ(view.toPlainText(), before);
    ASSERT_EQ(reached.size(), 5);
    EXPECT_EQ(reached.first(), bar->field());
    EXPECT_EQ(reached.last(), bar->field());
    QStringList names;
    for (QWidget* widget : reached.mid(1, 3))
        names << (widget ? widget->accessibleName() : QString());
    EXPECT_EQ(names, QStringList({"Previous match", "Next match", "Close"}));
    EXPECT_EQ(reached[3]->toolTip(), "Close");
    // Going backwards from the field leads to the last button, Close, at index 3.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), reached[3]);
    EXPECT_EQ(view.toPlainText(), before);
}
