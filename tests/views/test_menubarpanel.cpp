// The menu-bar panel: its rows, the due count, Arabic texts, and actions that bring the window up first.
#include "AppFixture.h"
#include "MenuBarExtra.h"
#include "MenuBarPanel.h"
#include "QtPrint.h"
#include "QueueWatch.h"
#include "Themed.h"
#include "VelnaApp.h"
#include "When.h"
#include <QMenu>

#include <QApplication>

#include <QTest>
#include <QTimer>

namespace {

constexpr double minute = 60'000, day = 86'400'000;
// 2023-11-14 10:00 UTC (the tests run in UTC).
constexpr double morning = 1'699'956'000'000;

class Panel : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        Clock::setSource([this] { return clock; });
    }

    // A panel on screen, laid out from the library as it is now.
    MenuBarPanel& panel() {
        if (!root) {
            root = std::make_unique<Themed>(*app, new MenuBarPanel(*app, [this] { ++windowsOpened; }));
            root->show();
        }
        auto* shown = qobject_cast<MenuBarPanel*>(root->content());
        shown->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return *shown;
    }
    // The panel's views of one kind, in layout order (the kit's views have no meta-object of their own).
    template <typename View> QList<View*> views() {
        QList<View*> found;
        for (QWidget* child : panel().findChildren<QWidget*>())
            if (auto* view = dynamic_cast<View*>(child)) found.append(view);
        return found;
    }
    QList<RecentRow*> rows() { return views<RecentRow>(); }
    PrimaryButton* quickNote() { return views<PrimaryButton>().value(0); }
    QStringList rowTitles() {
        QStringList titles;
        for (RecentRow* row : rows())
            titles.append(row->title());
        return titles;
    }
    QuietButton* studyButton() { return views<QuietButton>().value(0); }
    bool showsLabel(const QString& text) {
        for (QWidget* child : panel().findChildren<QWidget*>())
            if (child->accessibleName() == text && !dynamic_cast<RecentRow*>(child)) return true;
        return false;
    }
    Note noteAt(double at, const QString& title) {
        clock = at;
        return *library->newNote(std::nullopt, title);
    }

    double clock = morning;
    int windowsOpened = 0;
    std::unique_ptr<Themed> root;
};

} // namespace

TEST_F(Panel, AnEmptyLibraryShowsTheHeaderAndQuickNoteOnly) {
    MenuBarPanel& shown = panel();
    EXPECT_EQ(shown.width(), 280);
    EXPECT_TRUE(showsLabel("Velna"));
    ASSERT_NE(quickNote(), nullptr);
    EXPECT_EQ(quickNote()->text(), "Quick note");
    EXPECT_EQ(studyButton(), nullptr);
    EXPECT_FALSE(showsLabel("Recent"));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(Panel, ListsTheSixLatestLiveNotesWithPinnedOnesFirst) {
    const Note pinned = noteAt(morning - 30 * day, "Pinned long ago");
    library->togglePin(pinned.id);
    for (int i = 1; i <= 6; ++i)
        noteAt(morning - 10 * day + i * day, QString("Note %1").arg(i));
    const Note deleted = noteAt(morning - 2 * minute, "Deleted");
    library->setDeleted(deleted.id, clock);
    const Folder gone = *library->newFolder("Gone", std::nullopt);
    const Note inGone = *library->newNote(gone.id, "In a deleted folder");
    library->trash(gone.id);
    noteAt(morning - 30'000, ""); // untitled, edited 30 s ago
    clock = morning;

    EXPECT_EQ(rowTitles(),
              (QStringList{"Pinned long ago", "Untitled", "Note 6", "Note 5", "Note 4", "Note 3"}));
    EXPECT_TRUE(showsLabel("Recent"));
    EXPECT_EQ(rows()[1]->ago(), Strings::text("now", Lang::en));
    EXPECT_EQ(rows()[3]->ago(), When::ago(morning - 5 * day, morning)); // Note 5, edited five days ago
    Q_UNUSED(inGone);
}

TEST_F(Panel, TheStudyButtonCountsDueCardsWithTwentyNewOnesADay) {
    EXPECT_EQ(studyButton(), nullptr);
    library->addCard("one", "1", std::nullopt);
    ASSERT_NE(studyButton(), nullptr);
    EXPECT_EQ(studyButton()->text(), "Study 1 card");
    library->addCard("two", "2", std::nullopt);
    library->addCard("three", "3", std::nullopt);
    EXPECT_EQ(studyButton()->text(), "Study 3 cards");

    // Twenty new cards answered since midnight use up the day's allowance, whatever the decks allow.
    for (int i = 0; i < 20; ++i)
        library->addCard(QString("q%1").arg(i), "a", std::nullopt);
    const Deck deck = *library->newDeck("Big");
    library->setNewPerDay(deck.id, 100);
    const QList<Flashcard> cards = library->liveCards();
    int answered = 0;
    for (const Flashcard& card : cards) {
        if (answered == 20) break;
        if (library->grade(card.id, Grade::good, 1000)) ++answered;
    }
    ASSERT_EQ(answered, 20);
    // The answered cards come back in minutes; the three left are new and over the allowance.
    EXPECT_EQ(MenuBarPanel::dueCount(*library, clock), 0);
    EXPECT_EQ(studyButton(), nullptr);
    // A new day brings a new allowance, and the learning cards are due again by then.
    clock += day;
    EXPECT_EQ(MenuBarPanel::dueCount(*library, clock), 23);
}

TEST_F(Panel, WhileShownTheStudyButtonAppearsWhenACardFallsDue) {
    clock = morning;
    const Flashcard card = *library->addCard("q", "a", std::nullopt);
    library->grade(card.id, Grade::again, 1000); // learning, due in a minute
    ASSERT_EQ(studyButton(), nullptr);
    // From here on the panel is only looked at, never laid out by the test.
    auto* shown = qobject_cast<MenuBarPanel*>(root->content());
    const auto buttonShown = [shown] {
        for (QWidget* child : shown->findChildren<QWidget*>())
            if (dynamic_cast<QuietButton*>(child) && child->isVisible()) return true;
        return false;
    };
    auto* watch = shown->findChild<QueueWatch*>();
    ASSERT_TRUE(watch);
    EXPECT_EQ(watch->boundary(), library->cards().first().schedule.due);
    clock = watch->boundary();
    watch->findChild<QTimer*>(QStringLiteral("queueBoundary"))->start(0);
    EXPECT_TRUE(QTest::qWaitFor(buttonShown, 2000));
}

TEST_F(Panel, ActionsBringTheWindowUpAndRunAMomentLater) {
    const Note note = noteAt(morning - day, "Plan");
    clock = morning;
    RecentRow* row = rows().value(0);
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_EQ(windowsOpened, 1);
    EXPECT_EQ(app->router().route(), Route::home()); // not yet
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->router().route() == Route::note(note.id); }, 2000));

    library->addCard("q", "a", std::nullopt);
    QTest::mouseClick(studyButton(), Qt::LeftButton);
    EXPECT_EQ(windowsOpened, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return app->router().route() == Route::review(); }, 2000));

    // Two quick notes are two notes, each in the folder the route gives.
    app->router().go(Route::home());
    PrimaryButton* button = quickNote();
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(windowsOpened, 4);
    EXPECT_TRUE(QTest::qWaitFor([&] { return library->notes().size() == 3; }, 2000));
    EXPECT_EQ(app->router().route().kind(), Route::Kind::note);
}

TEST_F(Panel, ArabicTextsComeFromTheStringTable) {
    noteAt(morning - day, "");
    library->addCard("q", "a", std::nullopt);
    library->addCard("q2", "a", std::nullopt);
    clock = morning;
    app->setLang(Lang::ar);
    EXPECT_TRUE(showsLabel(Strings::text("Velna", Lang::ar)));
    EXPECT_TRUE(showsLabel(Strings::text("Recent", Lang::ar)));
    EXPECT_EQ(quickNote()->text(), Strings::text("Quick note", Lang::ar));
    EXPECT_EQ(studyButton()->text(), Strings::text("Study %d cards", Lang::ar, {2}));
    EXPECT_EQ(rowTitles(), QStringList{Strings::text("Untitled", Lang::ar)});
    EXPECT_EQ(panel().layoutDirection(), Qt::RightToLeft);
}

TEST_F(Panel, WithoutATrayThereIsNoIconAndClosingTheWindowEndsTheProgram) {
    VelnaApp scenes(*app);
    scenes.makeMenuBarExtra(); // the offscreen desktop has no tray
    EXPECT_EQ(scenes.menuBarExtra(), nullptr);
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
}

TEST_F(Panel, TheIconDropsThePanelAsAPopupThatClosesWhenAnActionIsChosen) {
    // Made directly: the offscreen desktop has no tray to show the icon in, but the popup works the same.
    int menusFilled = 0;
    MenuBarExtra extra(
        *app, [this] { ++windowsOpened; }, [&](QMenu&) { ++menusFilled; });
    EXPECT_EQ(menusFilled, 1);
    extra.togglePanel();
    QWidget& popup = extra.popup();
    EXPECT_TRUE(popup.isVisible());
    EXPECT_TRUE(popup.windowFlags() & Qt::Popup);
    EXPECT_EQ(extra.panel().width(), 280);

    noteAt(morning - day, "Plan");
    // The panel follows the library while it is shown.
    QList<RecentRow*> shownRows;
    const auto findShownRows = [&] {
        shownRows.clear();
        for (QWidget* child : extra.panel().findChildren<QWidget*>())
            if (auto* row = dynamic_cast<RecentRow*>(child); row && row->isVisible()) shownRows.append(row);
        return shownRows.size() == 1;
    };
    ASSERT_TRUE(QTest::qWaitFor(findShownRows));
    shownRows[0]->click();
    EXPECT_FALSE(popup.isVisible());
    EXPECT_EQ(windowsOpened, 1);
}
