// The root view: the toast and its Undo (button and Ctrl+Z), the page card's bar, pages keyed by route, the
// margin coming and going, and the new-note request.

#include "AppFixture.h"
#include "CardsPage.h"
#include "Kit.h"
#include "Margin.h"
#include "Notifications.h"
#include "PageFade.h"
#include "QtPrint.h"
#include "RawDatabase.h"
#include "Shell.h"
#include "SlimScrollBar.h"
#include "Themed.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>

// Each test gets its own RootView inside a Themed window of 1000 by 700, built on the app that
// AppFixture sets up. The window starts hidden. Tests that send shortcuts or wait for a fade call
// showWindow() first, while the others read state and geometry straight from the widgets.
class ShellTest : public AppFixture {
protected:
    void SetUp() override {
        // The base goes first because the next line already dereferences app.
        AppFixture::SetUp();
        root = new RootView(*app);
        window = std::make_unique<Themed>(*app, root);
        window->resize(1000, 700);
    }

    void TearDown() override {
        // The window is destroyed before the base tears down, since its views were built on a
        // reference to the app. From here on root must not be used.
        window.reset();
        AppFixture::TearDown();
    }

    // Shortcuts only fire in the active window.
    void showWindow() {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    void pressUndo() { QTest::keyClick(root, Qt::Key_Z, Qt::ControlModifier); }

    std::unique_ptr<Themed> window;
    // Nothing here deletes root: SetUp hands it to the window.
    RootView* root = nullptr;
};

TEST_F(ShellTest, CtrlZRunsTheToastUndoOnceThenDismissesIt) {
    showWindow();
    int undone = 0;
    // The callback counts its runs, so a second run by the later key press would show as 2.
    app->toast(QStringLiteral("Moved to Recently deleted"), [&] { ++undone; });
    ASSERT_TRUE(root->toast());
    EXPECT_EQ(root->toast()->text(), QStringLiteral("Moved to Recently deleted"));
    EXPECT_TRUE(root->toast()->hasUndo());

    pressUndo();
    EXPECT_EQ(undone, 1);
    // The toast has to go from both the app's state and the view, which are checked separately.
    EXPECT_FALSE(app->toastText());
    EXPECT_FALSE(root->toast());

    pressUndo(); // nothing left to undo
    EXPECT_EQ(undone, 1);
}

TEST_F(ShellTest, CtrlZLeavesAToastWithoutUndoAlone) {
    showWindow();
    app->toast(QStringLiteral("Exported"));
    ASSERT_TRUE(root->toast());
    EXPECT_FALSE(root->toast()->hasUndo());
    pressUndo();
    // Ctrl+Z only takes away a toast that has something to undo; this one keeps its text and its
    // widget.
    EXPECT_EQ(app->toastText(), QStringLiteral("Exported"));
    EXPECT_TRUE(root->toast());
}

TEST_F(ShellTest, AFocusedEditorKeepsCtrlZ) {
    showWindow();
    // The editor stands inside the real page, so it competes with the root's shortcut for the key
    // just as a page's own editor would.
    auto* editor = new QTextEdit(root->sheet()->page());
    editor->show();
    editor->setFocus();
    // Typing gives the editor something of its own to undo, which is how the check on its text can
    // tell that it got the key.
    QTest::keyClicks(editor, QStringLiteral("abc"));
    int undone = 0;
    app->toast(QStringLiteral("Card deleted"), [&] { ++undone; });

    QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undone, 0);
    EXPECT_TRUE(app->toastText());
    // The test asks only that the text changed, because how much typing one undo step takes back
    // is up to QTextEdit.
    EXPECT_NE(editor->toPlainText(), QStringLiteral("abc"));

    // Without the editor's focus, the toast has it again.
    editor->clearFocus();
    pressUndo();
    EXPECT_EQ(undone, 1);
}

TEST_F(ShellTest, TheUndoButtonRunsTheUndoAndKeepsTheToastItShows) {
    int undone = 0;
    app->toast(QStringLiteral("Deck deleted"), [&] {
        ++undone;
        app->toast(QStringLiteral("Restored")); // replaces the action while it runs
    });
    ASSERT_TRUE(root->toast());
    QTest::mouseClick(root->toast()->undoButton(), Qt::LeftButton);
    EXPECT_EQ(undone, 1);
    // Dismissing the first toast after its undo must not sweep away the one the undo put up.
    EXPECT_EQ(app->toastText(), QStringLiteral("Restored"));
    // "Restored" came without an action, so the old one must not linger behind it.
    EXPECT_FALSE(app->undoAction());
}

TEST_F(ShellTest, AnUndoTheLibraryRefusesSaysSo) {
    showWindow();
    const QString id = library->newDeck(QStringLiteral("Biology"))->id;
    // The deletion is saved before the trigger exists, so only the undo runs into the refusal.
    ASSERT_EQ(library->setDeckDeleted(id, 1000), SaveOutcome::wrote);
    app->toast(QStringLiteral("Deck deleted"), [this, id] { library->setDeckDeleted(id, std::nullopt); });
    // A second connection to the same database file lets the test change the schema behind the
    // library's back.
    RawDatabase raw(dir.filePath("library.sqlite"));
    // Any insert into outbox now aborts with SQLite's own wording for a full disk. Restoring the
    // deck fails on it, and the message shown below is derived from that error.
    ASSERT_TRUE(raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON outbox "
                         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"));

    pressUndo();
    // The failed save leaves the deck as it was, still deleted.
    EXPECT_TRUE(library->deck(id)->deletedAt);
    EXPECT_EQ(app->toastText(), QStringLiteral("Velna could not save this change. The disk is full."));
    ASSERT_TRUE(root->toast());
    // The failure message takes the place of the toast whose undo just ran, and offers no second
    // try.
    EXPECT_FALSE(root->toast()->hasUndo());
}

TEST_F(ShellTest, ANewToastReplacesTheOneShown) {
    app->toast(QStringLiteral("First"), [] {});
    Toast* shown = root->toast();
    app->toast(QStringLiteral("Second"));
    // The same widget is reused with new contents, so the Undo of the first message has to be
    // cleared from it.
    EXPECT_EQ(root->toast(), shown);
    EXPECT_EQ(shown->text(), QStringLiteral("Second"));
    EXPECT_FALSE(shown->hasUndo());
}

TEST_F(ShellTest, TheToastFollowsTheLanguageAtOnce) {
    showWindow();
    app->toast(QStringLiteral("Card deleted"), [] {});
    Toast* toast = root->toast();
    ASSERT_TRUE(toast);
    // Measured afresh at each call: the button counts as on the right when its left edge lies past
    // the middle of the toast.
    const auto undoOnTheRight = [&] { return toast->undoButton()->x() > toast->width() / 2; };
    EXPECT_TRUE(undoOnTheRight());

    app->setLang(Lang::ar);
    EXPECT_EQ(root->toast(), toast);
    EXPECT_EQ(toast->undoButton()->text(), Strings::text(QStringLiteral("Undo"), Lang::ar));
    // No events are processed between the change of language and this check, so the toast must lay
    // itself out again within setLang().
    EXPECT_FALSE(undoOnTheRight());
}

TEST_F(ShellTest, BackAndForwardFollowTheirStacks) {
    SheetBar* bar = root->sheet()->bar();
    const auto states = [&] {
        return std::pair(bar->backButton()->isEnabled(), bar->forwardButton()->isEnabled());
    };
    // Home is the starting route and both stacks are empty.
    EXPECT_EQ(states(), std::pair(false, false));
    app->router().go(Route::cards());
    EXPECT_EQ(states(), std::pair(true, false));
    QTest::mouseClick(bar->backButton(), Qt::LeftButton);
    EXPECT_EQ(app->router().route(), Route::home());
    // Going back moves cards onto the forward stack, and going forward below moves it back again.
    EXPECT_EQ(states(), std::pair(false, true));
    QTest::mouseClick(bar->forwardButton(), Qt::LeftButton);
    EXPECT_EQ(app->router().route(), Route::cards());
    EXPECT_EQ(states(), std::pair(true, false));

    EXPECT_EQ(bar->backButton()->symbol(), QStringLiteral("chevron.left"));
    app->setLang(Lang::ar);
    // Back points towards the leading side, which is the right in Arabic, so the two buttons swap
    // symbols.
    EXPECT_EQ(bar->backButton()->symbol(), QStringLiteral("chevron.right"));
    EXPECT_EQ(bar->forwardButton()->symbol(), QStringLiteral("chevron.left"));
    // The left-to-right marks (U+200E) on both sides of the shortcut keep "Ctrl+[" in its order
    // inside right-to-left text.
    EXPECT_EQ(bar->backButton()->toolTip(),
              Strings::text(QStringLiteral("Back"), Lang::ar) + "  \u200ECtrl+[\u200E");
}

// The chevrons hold the bar's leading edge on every page, whatever fills the rest of the bar.
TEST_F(ShellTest, BackAndForwardSitAtTheLeadingEdgeOnEveryPage) {
    window->resize(1280, 820);
    window->show();
    const QString note = library->newNote(std::nullopt, QStringLiteral("Plans"))->id;
    SheetBar* bar = root->sheet()->bar();
    // Layout requests are posted, not run at once. Sending them here brings the geometry up to
    // date without running the whole event loop.
    const auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
    const QList<Route> routes{Route::home(),     Route::library(), Route::cards(), Route::settings(),
                              Route::note(note), Route::trash(),   Route::review()};
    for (const Lang lang : {Lang::en, Lang::ar}) {
        app->setLang(lang);
        for (const Route& route : routes) {
            app->router().go(route);
            settle();
            const QRect back = bar->backButton()->geometry();
            const QRect forward = bar->forwardButton()->geometry();
            SCOPED_TRACE(testing::Message() << int(route.kind()) << (lang == Lang::ar ? " ar" : " en"));
            ASSERT_EQ(back.size(), QSize(28, 28));
            if (lang == Lang::en) {
                // The back button covers 10 to 37, and a gap of 2 puts the forward button at 40.
                EXPECT_EQ(back.left(), 10);
                EXPECT_EQ(forward.left(), 40);
            } else {
                // QRect::right() is the last pixel inside, hence the 1. In a bar 1000 wide, a
                // button whose right() is 989 stands 10 from the edge.
                EXPECT_EQ(bar->width() - 1 - back.right(), 10);
                EXPECT_EQ(bar->width() - 1 - forward.right(), 40);
            }
        }
    }

    // Without the margin the chevrons follow the bar's own buttons.
    app->setLang(Lang::en);
    app->router().go(Route::cards());
    app->toggleMargin();
    settle();
    const QRect newNote = bar->newNoteButton()->geometry();
    // right() + 1 is the first pixel past the new-note button, and the gaps of 2, 8 and 2 add 12.
    // If right() were 69, the back button would start at 82.
    EXPECT_EQ(bar->backButton()->x(), newNote.right() + 1 + 2 + 8 + 2);
    EXPECT_EQ(bar->forwardButton()->x(), bar->backButton()->x() + 30);
}

TEST_F(ShellTest, ThePageIsMadeAnewOnlyWhenTheRouteChanges) {
    Router& router = app->router();
    // QPointer, because a page that is left gets deleted; it turns null instead of dangling.
    QPointer<QWidget> home = root->sheet()->page();
    ASSERT_TRUE(home);
    router.go(Route::note(QStringLiteral("n1")));
    router.go(Route::cards());
    QPointer<QWidget> cards = root->sheet()->page();
    EXPECT_NE(cards, home);
    EXPECT_TRUE(qobject_cast<CardsPage*>(cards.data()));

    // Only the history moves: the page stays.
    router.leave(Route::note(QStringLiteral("n1")), Route::library());
    // The back stack held home and then n1. Leaving n1 takes it out, while cards stays the current
    // route.
    EXPECT_EQ(router.backStack(), QList<Route>{Route::home()});
    EXPECT_EQ(root->sheet()->page(), cards);

    // One note to another is a new page too.
    router.go(Route::note(QStringLiteral("a")));
    QWidget* first = root->sheet()->page();
    router.go(Route::note(QStringLiteral("b")));
    EXPECT_NE(root->sheet()->page(), first);
}

namespace {
// Counts the paints a widget gets, and what the count was when `until` was hidden.
struct PaintCount : QObject {
    // `until` may be null, and then only paints are counted.
    PaintCount(QWidget* widget, QWidget* until) {
        widget->installEventFilter(this);
        if (until) until->installEventFilter(this);
        this->until = until;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Only the first hide is recorded; later ones leave the count alone.
        if (watched == until && event->type() == QEvent::Hide && !atHide)
            atHide = paints;
        else if (watched != until && event->type() == QEvent::Paint)
            ++paints;
        // False lets the event go on to the widget, so counting changes nothing about how it
        // paints.
        return false;
    }
    // Only compared once the constructor is done, never dereferenced, so the fade may be deleted
    // while this still points at it.
    QObject* until = nullptr;
    int paints = 0;
    std::optional<int> atHide;
};
} // namespace

// A page change draws each page once, into an image, and fades the images for the fade's whole time; the new
// page stands in its place from the start, under the fade.
TEST_F(ShellTest, APageChangeDrawsEachPageOnce) {
    window->resize(1280, 820);
    showWindow();
    Sheet* sheet = root->sheet();
    QWidget* home = sheet->page();
    const QRect place = home->geometry();
    auto homePaints = std::make_unique<PaintCount>(home, nullptr);
    QPointer<QWidget> homeLeft = home;
    app->router().go(Route::cards());
    ASSERT_TRUE(homeLeft);
    // The page that left is hidden at once but kept alive until the fade is over.
    EXPECT_TRUE(home->isHidden());
    QWidget* cards = sheet->page();
    QPointer<PageFade> fade = sheet->findChild<PageFade*>();
    ASSERT_TRUE(fade);
    EXPECT_EQ(cards->geometry(), place);
    EXPECT_EQ(fade->geometry(), place);
    EXPECT_FALSE(cards->graphicsEffect());
    // Installed before any events are processed, so it sees the paints the event loop brings
    // during the fade.
    PaintCount cardsPaints(cards, fade);

    QElapsedTimer clock;
    clock.start();
    // The pointer turns null when the fade deletes itself. The limit of 2000 ms makes a stuck fade
    // fail the test instead of hanging it.
    while (fade && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(fade);
    // The clock starts a little after the fade does, so the time measured may fall short by up to
    // 20 ms.
    EXPECT_GE(clock.elapsed(), PageFade::duration - 20);
    EXPECT_LE(homePaints->paints, 1);
    ASSERT_TRUE(cardsPaints.atHide);
    EXPECT_EQ(*cardsPaints.atHide, 1);

    // The page that left went with the fade.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(homeLeft);

    // A change while another runs takes over from the frame shown: one fade; the page between leaves.
    app->router().go(Route::settings());
    QPointer<QWidget> between = sheet->page();
    // Lets the fade to settings get under way, so that the next change interrupts it.
    QTest::qWait(40);
    app->router().go(Route::trash());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Deferred deletions have just been carried out, so the page between survives only if the new
    // fade still holds it.
    ASSERT_TRUE(between);
    EXPECT_TRUE(between->isHidden());
    QList<PageFade*> fading;
    for (PageFade* each : sheet->findChildren<PageFade*>())
        if (each->isVisible()) fading << each;
    ASSERT_EQ(fading.size(), 1);
    QPointer<PageFade> last = fading.first();
    clock.restart();
    while (last && clock.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(between);
}

// Every scroll bar of every page and panel, in every theme, is the slim one: no page or panel styles its own.
TEST_F(ShellTest, EveryScrollBarIsTheSlimOne) {
    window->resize(1280, 820);
    window->show();
    const QString note = library->newNote(std::nullopt, QStringLiteral("Plans"))->id;
    app->setDaloOpen(true);
    // The same bar turns up again under each theme; the set counts it once.
    QSet<QScrollBar*> seen;
    for (const Route& route : {Route::home(), Route::library(), Route::cards(), Route::note(note),
                               Route::trash(), Route::settings(), Route::review()}) {
        app->router().go(route);
        // The palette is open on the home route only, which brings its scroll bars into the search
        // under all three themes.
        app->setPaletteOpen(route == Route::home());
        for (const ThemeID theme : {ThemeID::paper, ThemeID::ink, ThemeID::dusk}) {
            app->setThemeChoice(theme);
            for (QScrollBar* bar : window->findChildren<QScrollBar*>()) {
                seen.insert(bar);
                EXPECT_TRUE(qobject_cast<SlimScrollBar*>(bar->style()))
                    << bar->parentWidget()->metaObject()->className() << " " << int(route.kind());
                EXPECT_TRUE(bar->styleSheet().isEmpty());
                const QSize hint = bar->sizeHint();
                // The extent is the thickness: the width of a vertical bar, the height of a
                // horizontal one.
                EXPECT_EQ(bar->orientation() == Qt::Vertical ? hint.width() : hint.height(),
                          SlimScrollBar::extent);
            }
        }
    }
    // Without a minimum, the checks above would also pass if no bars were found.
    EXPECT_GE(seen.size(), 8);
}

TEST_F(ShellTest, HidingTheMarginMovesItsButtonsIntoTheBar) {
    SheetBar* bar = root->sheet()->bar();
    root->resize(1000, 700);
    ASSERT_TRUE(root->margin());
    // isHidden() tells whether the widget itself was hidden. isVisible() would be false for
    // everything here, as the window is never shown.
    EXPECT_TRUE(bar->showMarginButton()->isHidden());
    EXPECT_TRUE(bar->newNoteButton()->isHidden());

    app->toggleMargin();
    EXPECT_FALSE(root->margin());
    EXPECT_FALSE(bar->showMarginButton()->isHidden());
    // Without the margin the sheet keeps 8 pixels free on each side, which makes it 984 by 684.
    EXPECT_EQ(root->sheet()->geometry(), QRect(8, 8, 1000 - 16, 700 - 16));

    // Shown again, the margin starts afresh.
    QTest::mouseClick(bar->showMarginButton(), Qt::LeftButton);
    ASSERT_TRUE(root->margin());
    EXPECT_TRUE(root->margin()->open().isEmpty());
    // The margin takes the place of the left gap, and the other three sides keep their 8 pixels.
    EXPECT_EQ(root->sheet()->geometry(), QRect(Margin::width, 8, 1000 - Margin::width - 8, 700 - 16));
}

TEST_F(ShellTest, TheNewNoteRequestOpensAnUntitledNoteInTheFolderShown) {
    const Folder folder = *library->newFolder(QStringLiteral("Work"), std::nullopt);
    app->router().go(Route::library(folder.id));
    // The route is read right after this call, so the request has to be handled before it returns.
    Notifications::shared().postNewNote();
    const Route& route = app->router().route();
    ASSERT_EQ(route.kind(), Route::Kind::note);
    const std::optional<Note> note = library->note(route.id());
    ASSERT_TRUE(note);
    EXPECT_EQ(note->folderId, folder.id);
    EXPECT_TRUE(note->title.isEmpty());
}

TEST_F(ShellTest, ThePaletteLiesOverTheToastWhileOpen) {
    root->resize(1000, 700);
    app->toast(QStringLiteral("Card deleted"), [] {});
    app->setPaletteOpen(true);
    QPointer<QWidget> palette = root->palette();
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->geometry(), root->rect());
    // Among sibling widgets Qt paints later children over earlier ones, so a higher index means
    // lying on top.
    EXPECT_GT(root->children().indexOf(palette), root->children().indexOf(root->toast()));

    app->setPaletteOpen(false);
    // The root lets go of the palette at once, though the widget itself lives until its deferred
    // deletion runs.
    EXPECT_FALSE(root->palette());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(palette);
}

TEST_F(ShellTest, WhatLeavesLetsClicksThroughWhileItFades) {
    showWindow();
    // True when a click at the point would land in `leaving`.
    const auto lands = [&](QWidget* leaving, const QPoint& at) {
        // childAt() passes over widgets that are transparent for mouse events, so it finds what a
        // real click would hit.
        QWidget* under = root->childAt(at);
        return under && (under == leaving || leaving->isAncestorOf(under));
    };

    app->setPaletteOpen(true);
    QPointer<QWidget> palette = root->palette();
    ASSERT_TRUE(palette);
    // Near the bottom edge, in the middle. The check before closing proves the palette covers this
    // point, so the one after it means something.
    const QPoint outside(root->width() / 2, root->height() - 20);
    ASSERT_TRUE(lands(palette, outside));
    app->setPaletteOpen(false);
    ASSERT_TRUE(palette); // still fading out
    EXPECT_FALSE(lands(palette, outside));

    QPointer<Margin> margin = root->margin();
    const QPoint inMargin(Margin::width / 2, 200);
    ASSERT_TRUE(lands(margin, inMargin));
    app->toggleMargin();
    ASSERT_TRUE(margin); // still sliding out
    // The margin still exists and no events have run since the toggle, so it must stop taking
    // clicks as soon as it starts to leave.
    EXPECT_FALSE(lands(margin, inMargin));
}
