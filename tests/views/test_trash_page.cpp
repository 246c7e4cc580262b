// Recently deleted: the days each note has left, the sweep of each visit, emptying only what was listed when
// the user armed it, and the row's hover buttons that arm before they purge.
#include "PageFixture.h"
#include "TextBlock.h"
#include "TrashPage.h"

#include <QMouseEvent>

#include <cmath>
#include <limits>

using TrashPageTest = PageFixture;

// The expected values fit a 30-day term counted in whole days, rounded up, so a started day still
// counts. At 29 days and 1 ms, just under one day remains and the answer is 1; it reaches 0 only
// when the full 30 days are up. A date ahead of this clock may exceed 30, the far ends stop at 0
// and 9999, and a missing date counts as just deleted. NaN and infinity give 0, not the upper cap.
TEST_F(TrashPageTest, DaysLeft) {
    const double now = clock;
    struct Case {
        const char* name;
        std::optional<double> deletedAt;
        qint64 days;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"a moment ago", now - 1, 30},
        {"just now", now, 30},
        {"one day ago", now - day, 29},
        {"29 days and 1 ms ago", now - 29 * day - 1, 1},
        {"exactly 30 days ago", now - 30 * day, 0},
        {"a year ago", now - 365 * day, 0},
        {"5 days ahead (another device's clock)", now + 5 * day, 35},
        {"far ahead", 1e300, 9999},
        {"far behind", -1e300, 0},
        {"not a number", std::nan(""), 0},
        {"infinitely ahead", inf, 0},
        {"absent", std::nullopt, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrashLine::daysLeft(c.deletedAt, now), c.days) << c.name;
    // Only 1 takes the singular; 0 reads as a plural.
    EXPECT_EQ(TrashLine::daysLeftText(1, Lang::en), "1 day left");
    EXPECT_EQ(TrashLine::daysLeftText(0, Lang::en), "0 days left");
    EXPECT_EQ(TrashLine::daysLeftText(29, Lang::en), "29 days left");
}

TEST_F(TrashPageTest, EachVisitSweepsWhatIsOverdue) {
    const Note old = titled("Old");
    const Note edge = titled("Edge");
    const Note fresh = titled("Fresh");
    // Two steps of 1000 below bring the clock up to this moment before the page is shown, so the
    // ages are exact at the visit. Drop a step and the limit cases shift.
    const double visit = clock + 2000;
    // One millisecond past the limit is swept, while Edge, at exactly 30 days, stays listed with 0
    // days left.
    library->setDeleted(old.id, visit - 30 * day - 1);
    clock += 1000;
    library->setDeleted(edge.id, visit - 30 * day);
    clock += 1000;
    library->setDeleted(fresh.id, visit - day); // moved to the trash last: listed first
    auto& trash = show<TrashPage>();
    // Showing the page has already removed the note from the library itself, not just hidden its
    // row.
    EXPECT_FALSE(library->note(old.id));
    ASSERT_EQ(trash.list()->notes().size(), 2);
    EXPECT_EQ(trash.list()->notes()[0].id, fresh.id); // newest deleted first
    const QString painted = paintedText(trash);
    EXPECT_TRUE(painted.contains("29 days left"));
    EXPECT_TRUE(painted.contains("0 days left"));
    EXPECT_TRUE(painted.contains("Notes wait here for 30 days, then they are gone for good."));
}

TEST_F(TrashPageTest, AnEmptyTrashOffersNothingToEmpty) {
    // A live note shows that the empty state depends on the trash, not on an empty library.
    titled("Live");
    auto& trash = show<TrashPage>();
    EXPECT_TRUE(shown(trash.emptyText()));
    EXPECT_FALSE(shown(trash.emptyButton()));
    EXPECT_FALSE(shown(trash.keepButton()));
}

TEST_F(TrashPageTest, EmptyPurgesOnlyWhatWasListedWhenArmed) {
    const Folder gone = *library->newFolder("Gone", std::nullopt);
    const Note a = titled("A");
    const Note inGone = titled("In gone", gone.id);
    const Note back = titled("Put back by a sync");
    const Note later = titled("Deleted after");
    // The fourth note stays live for now, so it can enter the trash while the button is armed.
    for (const Note& n : {a, inGone, back})
        library->setDeleted(n.id, clock);
    library->trash(gone.id);
    auto& trash = show<TrashPage>();

    // Keep them: nothing purged.
    QTest::mouseClick(trash.emptyButton(), Qt::LeftButton);
    // The first click only arms: the button changes its text and the way out appears, but the
    // three notes remain.
    EXPECT_TRUE(trash.confirmingEmpty());
    EXPECT_EQ(trash.emptyButton()->text(), "Delete all for good");
    EXPECT_TRUE(trash.emptyButton()->isArmed());
    EXPECT_TRUE(shown(trash.keepButton()));
    QTest::mouseClick(trash.keepButton(), Qt::LeftButton);
    EXPECT_FALSE(trash.confirmingEmpty());
    EXPECT_EQ(trash.emptyButton()->text(), "Empty");
    EXPECT_EQ(trash.list()->notes().size(), 3);

    QTest::mouseClick(trash.emptyButton(), Qt::LeftButton);
    // Start from the library's current copy, since the local one was taken before the note was
    // deleted.
    Note restored = *library->note(back.id);
    restored.deletedAt.reset();
    store->put(restored, QStringLiteral("server"), 1, false);
    // The put went straight to the store, so the library has to reload before it sees the note as
    // live again.
    library->reload(false);
    library->setDeleted(later.id, clock);
    // This second click purges A and In gone. The restored note is spared though it was listed at
    // arming, and the late one because it was not, which leaves one row.
    QTest::mouseClick(trash.emptyButton(), Qt::LeftButton);
    EXPECT_FALSE(library->note(a.id));
    EXPECT_FALSE(library->note(inGone.id)); // its folder is deleted too
    EXPECT_TRUE(library->note(back.id));
    ASSERT_TRUE(library->note(later.id));
    EXPECT_EQ(trash.list()->notes().size(), 1);
    EXPECT_FALSE(trash.confirmingEmpty());
}

TEST_F(TrashPageTest, RowButtonsArmWhileThePointerStays) {
    const Note a = titled("A");
    const Note b = titled("B");
    library->setDeleted(a.id, clock);
    library->setDeleted(b.id, clock);
    auto& trash = show<TrashPage>();
    TrashList* list = trash.list();
    EXPECT_FALSE(list->deleteButton()->isVisible());

    // Hovering is set directly, so the test does not depend on where the real pointer is.
    list->hover(a.id);
    EXPECT_TRUE(list->deleteButton()->isVisible());
    EXPECT_TRUE(list->putBackButton()->isVisible());
    EXPECT_EQ(list->deleteButton()->text(), "Delete");
    QTest::mouseClick(list->deleteButton(), Qt::LeftButton);
    EXPECT_TRUE(list->isArmed());
    EXPECT_EQ(list->deleteButton()->text(), "Delete for good?");
    EXPECT_TRUE(library->note(a.id));

    // Off the row and back: armed again from the start.
    list->hover(std::nullopt);
    EXPECT_FALSE(list->deleteButton()->isVisible());
    list->hover(a.id);
    // Leaving the row dropped the armed state, so it takes two more clicks to purge: one to arm,
    // one to confirm.
    EXPECT_FALSE(list->isArmed());
    QTest::mouseClick(list->deleteButton(), Qt::LeftButton);
    QTest::mouseClick(list->deleteButton(), Qt::LeftButton);
    EXPECT_FALSE(library->note(a.id));
    EXPECT_EQ(list->notes().size(), 1);

    list->hover(b.id);
    // Putting back needs no arming. One click clears the deletion date, and with A already purged
    // the list is now empty.
    QTest::mouseClick(list->putBackButton(), Qt::LeftButton);
    EXPECT_FALSE(library->note(b.id)->deletedAt);
    EXPECT_TRUE(shown(trash.emptyText()));
}

TEST_F(TrashPageTest, ADoubleClickOpensTheNoteAndASingleOneDoesNothing) {
    const Note a = titled("A");
    library->setDeleted(a.id, clock);
    auto& trash = show<TrashPage>();
    // A scroll area gets its mouse events through the viewport, so the clicks go there and not to
    // the list.
    QWidget* rows = trash.list()->viewport();
    // Half a row's height down falls in the middle of the first row, the only one here.
    const QPoint at(40, TrashLine::height / 2);
    QTest::mouseClick(rows, Qt::LeftButton, {}, at);
    EXPECT_EQ(app->router().route(), Route::home());
    QTest::mouseDClick(rows, Qt::LeftButton, {}, at);
    EXPECT_EQ(app->router().route(), Route::note(a.id));
}

TEST_F(TrashPageTest, TheKeyboardsRowShowsItsButtonsForTabAndReturnOpensItsNote) {
    const Note a = titled("A");
    clock += 1000;
    const Note b = titled("B");
    library->setDeleted(a.id, clock);
    clock += 1000;
    library->setDeleted(b.id, clock); // listed first
    auto& trash = show<TrashPage>();
    trash.activateWindow();
    // Focus only takes effect in an active window, so the key steps below cannot start before
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&trash));
    TrashList* list = trash.list();
    list->setFocus(Qt::TabFocusReason);
    // Focus alone picks the first row and shows its buttons, with no pointer involved.
    EXPECT_EQ(list->hoveredId(), b.id);
    EXPECT_TRUE(list->putBackButton()->isVisible());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->hoveredId(), a.id);
    // Tab goes on to the row's own buttons, which keep showing.
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), list->putBackButton());
    // The row must stay current after focus leaves the list, or Space would have no row to act on.
    EXPECT_EQ(list->hoveredId(), a.id);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(library->note(a.id)->deletedAt);

    // With A put back, B is the only row left, so focus lands on it and Return opens it without an
    // arrow key.
    list->setFocus(Qt::TabFocusReason);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(app->router().route(), Route::note(b.id));
}
