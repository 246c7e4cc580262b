/*
 * Checks that reloading an editor link saves the view's selection as a start and a length and
 * raises the epoch by one, with or without a view. It also checks that setting a value the link
 * already holds sends no signal.
 */
#include "EditorLink.h"

#include <QSignalSpy>
#include <QTextCursor>
#include <QTextEdit>
#include <gtest/gtest.h>

TEST(EditorLink, ReloadRemembersTheCaretAndBumpsTheEpoch) {
    EditorLink link;
    QSignalSpy changed(&link, &EditorLink::changed);

    link.reload(); // no editor on screen
    EXPECT_EQ(link.selection(), (EditorLink::Range{0, 0}));
    EXPECT_EQ(link.epoch(), 1);
    EXPECT_EQ(changed.count(), 1);

    auto* view = new QTextEdit;
    view->setPlainText("Title\nsome body text");
    QTextCursor cursor = view->textCursor();
    cursor.setPosition(8);
    // Anchor 8 and position 12 select four characters, so the range expected after the reload is
    // start 8, length 4.
    cursor.setPosition(12, QTextCursor::KeepAnchor);
    view->setTextCursor(cursor);
    link.setText(view);
    link.reload();
    EXPECT_EQ(link.selection(), (EditorLink::Range{8, 4}));
    EXPECT_EQ(link.epoch(), 2);

    delete view; // the link never keeps the view alive
    EXPECT_EQ(link.text(), nullptr);
    link.reload();
    EXPECT_EQ(link.selection(), (EditorLink::Range{0, 0}));
    EXPECT_EQ(link.epoch(), 3);
}

TEST(EditorLink, EqualValuesNotifyNobody) {
    EditorLink link;
    QSignalSpy changed(&link, &EditorLink::changed);
    link.setStatus(EditorLink::Status::saved);
    link.setLoadedJSON(std::nullopt);
    link.setHeadings({});
    EXPECT_EQ(changed.count(), 0);
    // The new status and the first "{}" count as two changes; the repeated "{}" adds none.
    link.setStatus(EditorLink::Status::saving);
    link.setLoadedJSON(QString("{}"));
    link.setLoadedJSON(QString("{}"));
    EXPECT_EQ(changed.count(), 2);
}
