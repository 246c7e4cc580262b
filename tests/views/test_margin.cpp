// The margin: which row is lit for each route, what the lists hold, the folder tree's visible rows, dropping
// notes on a folder, and renaming a folder in place.

#include "AppFixture.h"
#include "FolderTree.h"
#include "Fonts.h"
#include "Margin.h"
#include "MenuBarPanel.h"
#include "QtPrint.h"
#include "QueueWatch.h"
#include "RenameField.h"

#include <QDropEvent>
#include <QEnterEvent>
#include <QMimeData>
#include <QScrollArea>
#include <QTest>

// Drives a Margin built over the fixture's app and library, then reads back its rows, visible
// folders, drop target and rename field. The fixture's clock moves on at each read, so edits made
// in turn get different times, and the after-write hook counts the library's writes. The helpers
// read the margin member, so makeMargin has to run before them. Data reaches the margin through
// the library and router, while drags, keys and focus changes are sent straight to the widgets.
// FolderTree::visible is also tested alone on a hand-made tree, and the last test puts in a clock
// that stands still between steps.
class MarginTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        // The assignment yields the new value, so the first read gives 1'700'000'001'000 and each
        // later one a second more. Tests rely on this twice: for the order of recent pins, and as
        // a counter of clock reads.
        Clock::setSource([this] { return clock += 1000; });
        // Counts calls of the hook, not records changed, so two notes stored together add one
        // here.
        library->setAfterWrite([this] { ++writes; });
    }

    void TearDown() override {
        // The margin was built over *app, so it goes before the base class takes its state down.
        // Left to the member's own destructor, it would go only after TearDown.
        margin.reset();
        AppFixture::TearDown();
    }

    Margin& makeMargin() {
        // On a second call the new margin is built before the old one is destroyed, so row
        // pointers taken from the earlier margin are dead once this returns.
        margin = std::make_unique<Margin>(*app);
        margin->resize(Margin::width, 800);
        return *margin;
    }

    QStringList titles() const {
        QStringList shown;
        for (const PlaceRow* row : margin->rows())
            shown << row->look().title;
        return shown;
    }

    // Gives a list rather than one title, so a route that lights two rows, or none where one is
    // due, fails the comparison.
    QStringList lit() const {
        QStringList shown;
        for (const PlaceRow* row : margin->rows())
            if (row->look().active) shown << row->look().title;
        return shown;
    }

    QStringList folderNames() const {
        QStringList names;
        for (const FolderTreeItem& item : margin->visibleFolders())
            names << item.folder.name;
        return names;
    }

    Note pinnedNote(const QString& title) {
        // A copy taken before the pin is toggled, so its own fields still describe the unpinned
        // note. Use the returned value for its id.
        const Note note = *library->newNote(std::nullopt, title);
        library->togglePin(note.id);
        return note;
    }

    qsizetype queuedNotes() const {
        qsizetype count = 0;
        // The outbox holds entries of other kinds too, such as those of folders, so only notes are
        // counted; each comparison adds 0 or 1.
        for (const auto& entry : store->outbox(10'000))
            count += entry.kind == QLatin1String("note");
        return count;
    }

    // A drag that enters the row and drops there.
    void drop(FolderRow* row, const QString& text) {
        // The events keep only a pointer to this data, so it has to outlive both sends.
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &enter);
        QDropEvent event(QPointF(row->rect().center()), Qt::MoveAction, &data, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(row, &event);
        // Read after the send, because it is the row's handler that decides whether the drop is
        // taken.
        lastDropAccepted = event.isAccepted();
    }

    double clock = 1'700'000'000'000;
    int writes = 0;
    bool lastDropAccepted = false;
    std::unique_ptr<Margin> margin;
};

TEST_F(MarginTest, EachRouteLightsItsRow) {
    const Folder work = *library->newFolder(QStringLiteral("Work"), std::nullopt);
    const Note pinned = pinnedNote(QStringLiteral("Plan"));
    const Note loose = *library->newNote(std::nullopt, QStringLiteral("Loose"));
    makeMargin();

    // An unknown folder and an unpinned note have no row of their own, so nothing is lit for them.
    // A deck and the review both belong to Flashcards.
    const std::vector<std::pair<Route, QStringList>> cases{
        {Route::home(), {"Home"}},           {Route::library(), {"Library"}},
        {Route::library(work.id), {"Work"}}, {Route::library(QStringLiteral("gone")), {}},
        {Route::cards(), {"Flashcards"}},    {Route::deck(QStringLiteral("d")), {"Flashcards"}},
        {Route::review(), {"Flashcards"}},   {Route::note(pinned.id), {"Plan"}},
        {Route::note(loose.id), {}},         {Route::trash(), {"Recently deleted"}},
        {Route::settings(), {"Settings"}},
    };
    // One margin takes all the routes in turn, so each step also checks that the row lit before
    // has gone out.
    for (const auto& [route, expected] : cases) {
        app->router().go(route);
        EXPECT_EQ(lit(), expected) << "route kind " << int(route.kind());
    }
}

TEST_F(MarginTest, ListsPinnedNotesCountsAndTheFirstFolderInvitation) {
    makeMargin();
    EXPECT_EQ(titles(), (QStringList{"Home", "Library", "Flashcards", "Make your first folder",
                                     "Recently deleted", "Settings"}));

    // Nine pins are one more than the list holds. The clock makes Pin 9 the newest, so Pin 1 is
    // the one left out. The margin already exists, so the rows must follow the library.
    for (int i = 1; i <= 9; ++i)
        pinnedNote(QStringLiteral("Pin %1").arg(i));
    // The first folder takes the place of the invitation row in the list below.
    library->newFolder(QStringLiteral("Work"), std::nullopt);
    const Note gone = *library->newNote(std::nullopt, QStringLiteral("Gone"));
    library->setDeleted(gone.id, nowMs());

    // The 8 most recently edited pins, an untitled one shown as such.
    EXPECT_EQ(titles(),
              (QStringList{"Home", "Library", "Flashcards", "Pin 9", "Pin 8", "Pin 7", "Pin 6", "Pin 5",
                           "Pin 4", "Pin 3", "Pin 2", "Work", "Recently deleted", "Settings"}));
    EXPECT_EQ(margin->rows().constLast()->look().count, std::nullopt);
    // The row before Settings is Recently deleted, and its 1 is the note "Gone".
    EXPECT_EQ(margin->rows()[margin->rows().size() - 2]->look().count, 1);

    library->addCard(QStringLiteral("front"), QStringLiteral("back"), std::nullopt);
    // Row 2 is Flashcards; a card just added is new and counts as due at once.
    EXPECT_EQ(margin->rows()[2]->look().count, 1);
}

TEST_F(MarginTest, TheAccountRowSits6BelowSettingsAtTheFoot) {
    makeMargin();
    margin->show();
    // Lets the layout run, since the positions below mean nothing before it has.
    QApplication::processEvents();
    const QWidget* account = margin->findChild<QWidget*>(QStringLiteral("accountSlot"));
    ASSERT_TRUE(account);
    const QWidget* settings = margin->rows().constLast();
    // Both tops are mapped into the margin's coordinates because the two widgets may have
    // different parents. With Settings at 700 and 30 high, the account slot would have to start at
    // 736.
    EXPECT_EQ(account->mapTo(margin.get(), QPoint()).y() - settings->mapTo(margin.get(), QPoint()).y() -
                  settings->height(),
              6);
    // Measures from the slot's bottom edge to the margin's: at a height of 800 the slot ends at
    // 788.
    EXPECT_EQ(margin->height() - account->mapTo(margin.get(), QPoint(0, account->height())).y(), 12);
}

TEST_F(MarginTest, IsWorkedOutOncePerLibraryVersion) {
    const Folder folder = *library->newFolder(QStringLiteral("Work"), std::nullopt);
    makeMargin();
    // Working the content out reads the clock (for the due count); nothing else here does.
    const double clockBefore = clock;
    // A new route, an opened folder, another language and a repaint change how the margin looks
    // but not the library, so the content worked out before must be used again.
    app->router().go(Route::cards());
    margin->toggleOpen(folder.id);
    app->setLang(Lang::ar);
    margin->update();
    QApplication::processEvents();
    // A single read would leave the clock 1000 higher, so equality means that there was none.
    EXPECT_EQ(clock, clockBefore);

    // A library write makes a new version, so the next call to content() must work the tree out
    // again and find both folders.
    library->newFolder(QStringLiteral("Play"), std::nullopt);
    EXPECT_EQ(margin->content().tree.size(), 2);
}

TEST_F(MarginTest, FolderTreeShowsDescendantsOfOpenFoldersOnly) {
    const Folder a = *library->newFolder(QStringLiteral("A"), std::nullopt);
    const Folder b = *library->newFolder(QStringLiteral("B"), a.id);
    library->newFolder(QStringLiteral("C"), b.id);
    library->newFolder(QStringLiteral("D"), std::nullopt);
    const Folder e = *library->newFolder(QStringLiteral("E"), std::nullopt);
    const Folder f = *library->newFolder(QStringLiteral("F"), e.id);
    library->trash(f.id); // E's only child is deleted
    makeMargin();

    EXPECT_EQ(folderNames(), (QStringList{"A", "D", "E"}));
    // The disclosure has three states: false for a closed folder, true for an open one, and no
    // value where there is nothing to open.
    EXPECT_EQ(margin->folderRow(a.id)->look().disclosure, false);
    // Only live children count, so E gets no chevron although F is still its child in the trash.
    EXPECT_EQ(margin->folderRow(e.id)->look().disclosure, std::nullopt);

    margin->toggleOpen(a.id);
    EXPECT_EQ(folderNames(), (QStringList{"A", "B", "D", "E"}));
    EXPECT_EQ(margin->folderRow(a.id)->look().disclosure, true);
    EXPECT_EQ(margin->folderRow(b.id)->look().depth, 1);
    margin->toggleOpen(b.id);
    EXPECT_EQ(folderNames(), (QStringList{"A", "B", "C", "D", "E"}));

    // Closing hides every descendant; opening again shows each as it was left.
    margin->toggleOpen(a.id);
    EXPECT_EQ(folderNames(), (QStringList{"A", "D", "E"}));
    // A hidden folder has no row at all, so folderRow gives null and callers must check it.
    EXPECT_FALSE(margin->folderRow(b.id));
    // B stayed in the open set while it was hidden, so opening A alone brings C back too.
    margin->toggleOpen(a.id);
    EXPECT_EQ(folderNames(), (QStringList{"A", "B", "C", "D", "E"}));
}

TEST_F(MarginTest, TheChevronTakesTheIconsPlaceUnderThePointerAndOpensTheFolder) {
    const Folder parent = *library->newFolder(QStringLiteral("Parent"), std::nullopt);
    library->newFolder(QStringLiteral("Child"), parent.id);
    makeMargin();
    // This pointer is used to the end of the test, so opening the folder must keep the row and not
    // build another in its place.
    FolderRow* row = margin->folderRow(parent.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->shownSymbol(), QStringLiteral("folder"));

    // Hovering is set by events sent by hand, so the result does not depend on where the real
    // pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(row->isHovered());
    EXPECT_EQ(row->shownSymbol(), QStringLiteral("chevron.right"));

    // The chevron opens the folder in place; the page stays.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->disclosureRect().center());
    EXPECT_EQ(folderNames(), (QStringList{"Parent", "Child"}));
    EXPECT_EQ(app->router().route(), Route::home());

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(row, &leave);
    // The folder is open by now, yet without the pointer the row shows the plain folder symbol
    // again.
    EXPECT_EQ(row->shownSymbol(), QStringLiteral("folder"));
    // Elsewhere on the row, a click opens the folder's page.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    EXPECT_EQ(app->router().route(), Route::library(parent.id));
}

TEST_F(MarginTest, TheArrowsOpenAndCloseAFolderTowardsTheReadingDirection) {
    const Folder parent = *library->newFolder(QStringLiteral("Parent"), std::nullopt);
    library->newFolder(QStringLiteral("Child"), parent.id);
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // A fresh margin for each direction starts with the folder closed, whatever the pass
        // before did.
        makeMargin();
        margin->setLayoutDirection(direction);
        // Opening points the way the text runs: Right in a left-to-right layout, Left in a
        // right-to-left one. Each key is also pressed when there is nothing left to do, to show
        // that it sets a state rather than toggling it.
        const Qt::Key opening = direction == Qt::LeftToRight ? Qt::Key_Right : Qt::Key_Left;
        const Qt::Key closing = direction == Qt::LeftToRight ? Qt::Key_Left : Qt::Key_Right;
        QTest::keyClick(margin->folderRow(parent.id), closing); // already closed
        EXPECT_EQ(folderNames(), QStringList{"Parent"});
        QTest::keyClick(margin->folderRow(parent.id), opening);
        EXPECT_EQ(folderNames(), (QStringList{"Parent", "Child"}));
        QTest::keyClick(margin->folderRow(parent.id), opening); // already open
        EXPECT_EQ(folderNames(), (QStringList{"Parent", "Child"}));
        QTest::keyClick(margin->folderRow(parent.id), closing);
        EXPECT_EQ(folderNames(), QStringList{"Parent"});
        EXPECT_EQ(app->router().route(), Route::home()); // the page stays
    }
}

TEST_F(MarginTest, DroppingNotesMovesEachIntoTheFolderWithOneWrite) {
    const Folder work = *library->newFolder(QStringLiteral("Work"), std::nullopt);
    const Note one = *library->newNote(std::nullopt, QStringLiteral("One"));
    const Note two = *library->newNote(std::nullopt, QStringLiteral("Two"));
    const Note there = *library->newNote(work.id, QStringLiteral("There"));
    makeMargin();
    FolderRow* row = margin->folderRow(work.id);
    ASSERT_TRUE(row);

    // Hovering a drag lights the row.
    QMimeData data;
    // A drag carries note ids as plain text, one to a line.
    data.setText(one.id);
    QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(row, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(margin->dropTarget(), work.id);
    EXPECT_TRUE(row->look().dropping);
    // Leaving without a drop must clear the target, or the row would stay lit.
    QDragLeaveEvent leave;
    QApplication::sendEvent(row, &leave);
    EXPECT_EQ(margin->dropTarget(), std::nullopt);

    const qsizetype queuedBefore = queuedNotes();
    int writesBefore = writes;
    drop(row, one.id);
    EXPECT_TRUE(lastDropAccepted);
    EXPECT_EQ(library->note(one.id)->folderId, work.id);
    EXPECT_EQ(writes - writesBefore, 1);
    EXPECT_EQ(queuedNotes() - queuedBefore, 1);

    // Already there, or no note at all: nothing is written, and the drop still counts as taken.
    writesBefore = writes;
    // The write may have rebuilt the rows, so the row is looked up again rather than kept.
    row = margin->folderRow(work.id);
    // Three lines, none with work to do: There began in this folder, the middle id matches no
    // note, and One was moved here just above.
    drop(row, there.id + "\nnot-a-note\n" + one.id);
    EXPECT_TRUE(lastDropAccepted);
    EXPECT_EQ(writes, writesBefore);

    // Two notes from elsewhere: both stored, in one write.
    library->newFolder(QStringLiteral("Other"), std::nullopt);
    const Folder other = library->liveFolders().constLast();
    writesBefore = writes;
    const qsizetype queuedBeforeTwo = queuedNotes();
    // One comes from Work and Two from no folder. The hook runs once for the pair, while the
    // outbox gains an entry for each note.
    drop(margin->folderRow(other.id), one.id + "\n" + two.id);
    EXPECT_EQ(writes - writesBefore, 1);
    EXPECT_EQ(queuedNotes() - queuedBeforeTwo, 2);
    EXPECT_EQ(library->note(two.id)->folderId, other.id);
    EXPECT_EQ(margin->folderRow(other.id)->look().count, 2);
}

TEST_F(MarginTest, RenameCommitsOnReturnAndAnEmptyDraftGivesTheDefaultName) {
    makeMargin();
    margin->startFolder(std::nullopt);
    ASSERT_TRUE(margin->renaming());
    // The id is kept now because renaming() is empty once the name is committed.
    const QString id = *margin->renaming();
    RenameField* field = margin->renameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("New folder"));
    EXPECT_EQ(titles().indexOf(QStringLiteral("Make your first folder")), -1);

    // Selecting everything makes the typed letters replace the default name instead of joining it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Plans"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(margin->renaming(), std::nullopt);
    EXPECT_FALSE(margin->renameField());
    EXPECT_EQ(library->folder(id)->name, QStringLiteral("Plans"));
    EXPECT_TRUE(margin->folderRow(id));

    margin->startRename(id);
    // The folder is called "Plans" here, so the result shows that an empty draft falls back to the
    // default name and not to the previous one.
    margin->renameField()->clear();
    QTest::keyClick(margin->renameField(), Qt::Key_Return);
    EXPECT_EQ(library->folder(id)->name, QStringLiteral("New folder"));

    // The same name again writes nothing.
    const int before = writes;
    // The draft opens with the current name, and Return straight away leaves nothing to change.
    margin->startRename(id);
    QTest::keyClick(margin->renameField(), Qt::Key_Return);
    EXPECT_EQ(writes, before);
}

TEST_F(MarginTest, EscapeThenALateFocusLossCommitsNothing) {
    const Folder folder = *library->newFolder(QStringLiteral("Work"), std::nullopt);
    makeMargin();
    margin->startRename(folder.id);
    // A QPointer turns null when its object is deleted, which lets the check after Escape tell a
    // living field from a freed one.
    QPointer<RenameField> field = margin->renameField();
    ASSERT_TRUE(field);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Cancelled"));
    const int before = writes;

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(margin->renaming(), std::nullopt);
    ASSERT_TRUE(field); // not deleted before the event loop runs
    // The field outlives the rename for a moment and can still lose focus. Its draft reads
    // "Cancelled" at that point, so a commit here would rename the folder.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::OtherFocusReason);
    QApplication::sendEvent(field, &focusOut);

    EXPECT_EQ(library->folder(folder.id)->name, QStringLiteral("Work"));
    EXPECT_EQ(writes, before);
    EXPECT_EQ(margin->renaming(), std::nullopt);
}

TEST_F(MarginTest, FocusLossCommitsAndNewFolderInsideOpensItsParent) {
    const Folder parent = *library->newFolder(QStringLiteral("Parent"), std::nullopt);
    makeMargin();
    margin->startFolder(parent.id);
    // Without opening the parent, the new folder would have no visible row to hold the rename
    // field.
    EXPECT_TRUE(margin->open().contains(parent.id));
    const QString child = *margin->renaming();
    EXPECT_EQ(folderNames(), (QStringList{"Parent", "New folder"}));

    margin->renameField()->setText(QStringLiteral("Child"));
    QFocusEvent focusOut(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(margin->renameField(), &focusOut);
    EXPECT_EQ(library->folder(child)->name, QStringLiteral("Child"));
    EXPECT_EQ(margin->renaming(), std::nullopt);
}

TEST(FolderTreeVisible, SkipsBelowEachClosedFolder) {
    const auto item = [](const char* id, int depth) {
        Folder folder;
        folder.id = QString::fromUtf8(id);
        return FolderTreeItem{folder, depth};
    };
    // The tree is a flat list in depth-first order, and the items carry only an id and a depth.
    // Here b and d lie in a, and c lies in b.
    const QList<FolderTreeItem> tree{item("a", 0), item("b", 1), item("c", 2), item("d", 1), item("e", 0)};
    const auto ids = [&](const QSet<QString>& open) {
        QStringList shown;
        for (const FolderTreeItem& entry : FolderTree::visible(tree, open))
            shown << entry.folder.id;
        return shown.join(QLatin1Char(' '));
    };
    EXPECT_EQ(ids({}), QStringLiteral("a e"));
    // b is shown but closed, so c at depth 2 is skipped; d is back at depth 1 and is shown again.
    EXPECT_EQ(ids({"a"}), QStringLiteral("a b d e"));
    // An open folder inside a closed one stays hidden: a skips everything deeper than depth 0
    // until e.
    EXPECT_EQ(ids({"b"}), QStringLiteral("a e"));
    EXPECT_EQ(ids({"a", "b"}), QStringLiteral("a b c d e"));
}

// Switching the language moves nothing in the margin: the brand row keeps its height in Arabic.
TEST_F(MarginTest, TheBrandRowKeepsItsHeightInArabic) {
    Fonts::registerFonts(); // the Arabic face is taller than the Latin one
    makeMargin().show();
    const auto listTop = [&] {
        QApplication::processEvents();
        // The list starts below the brand row, so any change in that row's height moves this top
        // edge.
        return margin->findChild<QScrollArea*>()->geometry().top();
    };
    const int english = listTop();
    app->setLang(Lang::ar);
    EXPECT_EQ(listTop(), english);
    app->setLang(Lang::en);
    EXPECT_EQ(listTop(), english);
}

TEST_F(MarginTest, TheDueCountFollowsTheClockWithNoWriteInBetween) {
    // 23:00 (the tests run in UTC): twenty new cards answered, a twenty-first over the day's allowance.
    clock = 1'700'002'800'000;
    // Replaces the fixture's advancing clock, so time moves only when the test sets it and due
    // times can be compared exactly.
    Clock::setSource([this] { return clock; });
    for (int i = 0; i < 21; ++i)
        library->addCard(QStringLiteral("q%1").arg(i), QStringLiteral("a"), std::nullopt);
    makeMargin();
    const auto due = [this] { return margin->rows()[2]->look().count; };
    EXPECT_EQ(due(), 20);
    for (const Flashcard& card : library->queue(std::nullopt, clock))
        library->grade(card.id, Grade::good, 1000); // learning, due again in minutes
    // The twenty answered cards are not due yet, and the last new one is beyond the day's
    // allowance of 20.
    EXPECT_EQ(due(), 0);

    auto* watch = margin->findChild<QueueWatch*>();
    auto* timer = watch ? watch->findChild<QTimer*>(QStringLiteral("queueBoundary")) : nullptr;
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    // The wait is capped, so a boundary further off than lookAgainMs is reached in several waits.
    EXPECT_LE(timer->remainingTime(), QueueWatch::lookAgainMs);
    // Fires the timer at the time it waits for, as the clock says.
    const auto passBoundary = [&] {
        // The clock must move before the timer fires, because the handler counts with the time it
        // finds. The short wait runs the event loop so that it can fire.
        clock = watch->boundary();
        timer->start(0);
        QTest::qWait(10);
    };
    // The twenty answered cards fall due together; the twenty-first is still new and waits for tomorrow.
    double learningDue = 0;
    // All were graded at the same clock value, so it does not matter which learning card is the
    // last to set this.
    for (const Flashcard& card : library->cards())
        if (card.schedule.state == Schedule::learning) learningDue = card.schedule.due;
    EXPECT_EQ(watch->boundary(), learningDue);
    const qint64 version = library->version();
    passBoundary();
    EXPECT_EQ(due(), 20);
    // The count went from 0 to 20 while the version stood still, so the recount came from the
    // timer and not from a write.
    EXPECT_EQ(library->version(), version);

    // Answered again they graduate to days from now; then midnight brings a new allowance.
    for (const Flashcard& card : library->queue(std::nullopt, clock))
        library->grade(card.id, Grade::good, 1000);
    EXPECT_EQ(due(), 0);
    // No card falls due before then, so the next boundary is the change of day, 3'600'000 ms after
    // the 23:00 start.
    EXPECT_EQ(watch->boundary(), 1'700'006'400'000); // 00:00
    passBoundary();
    // The margin and the menu-bar panel must agree on the number.
    EXPECT_EQ(due(), MenuBarPanel::dueCount(*library, clock));
    EXPECT_GE(due(), 1);
}
