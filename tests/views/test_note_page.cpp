// The note page around the editor: what it shows for a missing, deleted or notebook note, the outline, the
// user activity, the note bar with its menu, and the make-cards panel.
#include "AppFixture.h"
#include "CardPeek.h"
#include "EditorHost.h"
#include "EditorTesting.h"
#include "KeyText.h"
#include "Kit.h"
#include "KitSupport.h"
#include "MakeCards.h"
#include "NoteBar.h"
#include "NoteOutline.h"
#include "NotePage.h"
#include "NotebookPage.h"
#include "QtPrint.h"
#include "Shell.h"
#include "Shortcuts.h"
#include "TextLine.h"
#include "Themed.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

using namespace EditorTesting;

namespace {

// Opens notes in a NotePage, a NoteBar, the make-cards panel and the full window, and checks them
// against the library, the store and the app's editor link. This helper builds the stored
// document, with all headings first at level 2 and then one paragraph for each line. The fixture
// saves one such note, "Cells", and show and showBar put a page or bar over it. Changes made
// directly in the store are seen only after library->reload, or after the account's synced signal
// where a text arrives. Page and bar are separate widgets that share the app's editor link, so a
// bar can be tested without a page.
JSON paragraphs(const QStringList& lines, const QStringList& headings = {}) {
    JSONArray content;
    for (const QString& h : headings)
        content.append(JSONObject{{"type", "heading"},
                                  {"attrs", JSONObject{{"level", 2}}},
                                  {"content", JSONArray{JSONObject{{"type", "text"}, {"text", h}}}}});
    for (const QString& line : lines)
        content.append(JSONObject{{"type", "paragraph"},
                                  {"content", JSONArray{JSONObject{{"type", "text"}, {"text", line}}}}});
    return JSONObject{{"type", "doc"}, {"content", content}};
}

class NotePageTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        id = library->newNote(std::nullopt, "Cells")->id;
        // In the editor this gives the title, two headings and the paragraph, so the tests that
        // type use block 3 to reach "The cell is small."
        library->save(id, "Cells", paragraphs({"The cell is small."}, {"One", "Two"}));
    }
    void TearDown() override {
        // Both widgets were built over *app and go before it. Either may be null, which delete
        // accepts.
        delete page;
        delete bar;
        AppFixture::TearDown();
    }

    NotePage& show(const QString& note, int width = 900) {
        // The old page goes before the route changes, so it does not react to the new one. The
        // member dangles until the assignment two lines down, so nothing in between may read it.
        delete page;
        app->router().go(Route::note(note));
        page = new NotePage(*app, note);
        page->resize(width, 600);
        page->show();
        QApplication::processEvents(); // the editor's first display reads the outline
        return *page;
    }
    NoteBar& showBar(const QString& note) {
        delete bar;
        bar = new NoteBar(*app, note);
        bar->resize(900, 44);
        bar->show();
        return *bar;
    }
    // The items of a menu as shown, and of its submenus.
    static QStringList titles(const QMenu& menu) {
        QStringList out;
        // Separators become "-", so one comparison covers the items, their order and their
        // grouping.
        for (QAction* action : menu.actions())
            out << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return out;
    }
    static QAction* item(const QMenu& menu, const QString& text) {
        // The text must match in full, including the leading spaces of nested folders. Callers use
        // the result directly, so a label that is not in the menu stops the test there.
        for (QAction* action : menu.actions())
            if (action->text() == text) return action;
        return nullptr;
    }

    QString id;
    NotePage* page = nullptr;
    NoteBar* bar = nullptr;
};

} // namespace

TEST_F(NotePageTest, AMissingNoteSaysSoAndLeadsBackToTheLibrary) {
    show("no-such-note");
    EXPECT_EQ(page->shows(), NotePage::Shows::missing);
    EXPECT_FALSE(page->host());
    const QStringList texts = [&] {
        QStringList out;
        for (const TextLine* line : page->findChildren<TextLine*>())
            out << line->text();
        return out;
    }();
    EXPECT_TRUE(texts.contains("This note is gone."));
    // The test owns this page, so a change of route does not replace it and its button can still
    // be clicked.
    app->router().go(Route::cards());
    auto* back = page->findChild<QAbstractButton*>("backToLibrary");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text(), "Back to the library");
    back->click();
    EXPECT_EQ(app->router().route(), Route::library());
}

TEST_F(NotePageTest, ANoteWhoseTextIsStillComingSaysSoUntilASyncBringsIt) {
    Note coming = *library->note(id);
    coming.id = "coming";
    // Stores the note's record without a body, which is what separates "still downloading" from
    // "gone".
    store->put(coming, std::nullopt, 2, false); // the backend's text is at version 2; none is here
    // The library does not see what was put straight into the store until it reloads.
    library->reload(false);
    show("coming");
    EXPECT_EQ(page->shows(), NotePage::Shows::downloading);
    EXPECT_FALSE(page->host());
    const auto* line = page->findChild<TextLine*>("stillDownloading");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), "This note is still downloading.");

    store->adopt("coming", paragraphs({"Here at last."}).text(), 2);
    // The signal makes the page look again. No events are processed before the checks, so the
    // switch to the editor has to happen within the emit.
    Q_EMIT app->account().synced();
    EXPECT_EQ(page->shows(), NotePage::Shows::editor);
    ASSERT_TRUE(page->host());
    EXPECT_TRUE(page->host()->text()->toPlainText().contains("Here at last."));
}

TEST_F(NotePageTest, ANoteThatGoesWhileOpenWritesWhatWasTypedFirst) {
    show(id);
    ASSERT_TRUE(page->host());
    placeCaret(*page->host()->text(), end(*page->host()->text(), 3));
    // Leaves typed text in the editor that the page still has to write when the note disappears.
    QTest::keyClicks(page->host()->text(), "!");
    // Deleted for good elsewhere (a sync): the page says it is gone, and the last save found nothing.
    store->purge(id);
    library->reload(false);
    EXPECT_EQ(page->shows(), NotePage::Shows::missing);
    // The late save must not create a body again for a note that was purged.
    EXPECT_FALSE(store->body(id));
}

TEST_F(NotePageTest, ADeletedNoteIsReadOnlyUnderItsBannerUntilPutBack) {
    library->setDeleted(id, 1);
    show(id);
    ASSERT_TRUE(page->banner());
    EXPECT_EQ(page->banner()->text(), "This note is in Recently deleted.");
    EditorHost* host = page->host();
    EXPECT_TRUE(host->text()->isReadOnly());
    // A deleted note is not offered as the user's activity; putting it back publishes it, as
    // checked below.
    EXPECT_FALSE(UserActivities::current());

    page->banner()->putBackButton()->click();
    EXPECT_FALSE(library->note(id)->deletedAt);
    EXPECT_FALSE(page->banner());
    EXPECT_EQ(page->host(), host); // the same editor, editable in place
    EXPECT_FALSE(host->text()->isReadOnly());
    ASSERT_TRUE(UserActivities::current());
    // Compared with the note as the library holds it now, after deletedAt was cleared.
    EXPECT_EQ(*UserActivities::current(), NotePage::activityFor(*library->note(id)));
}

TEST_F(NotePageTest, ANotebookShowsOnlyItsViewer) {
    Note notebook = *library->newNote(std::nullopt, "Sketches");
    notebook.kind = NoteKind::notebook;
    // Deleted on purpose: an ordinary note would get the banner here, so its absence shows that
    // the notebook view comes first.
    notebook.deletedAt = 1;
    ASSERT_TRUE(store->put(notebook, std::nullopt, std::nullopt, false));
    library->reload(false);
    show(notebook.id);
    EXPECT_EQ(page->shows(), NotePage::Shows::notebook);
    EXPECT_TRUE(page->findChild<NotebookPage*>());
    EXPECT_FALSE(page->host());
    EXPECT_FALSE(page->banner());
    EXPECT_FALSE(UserActivities::current());
}

TEST_F(NotePageTest, TheOutlineShowsInWideWindowsWithTwoHeadings) {
    struct Case {
        int width;
        QStringList headings;
        bool shown;
    };
    // The first two cases sit on either side of the width limit: 1020 is still too narrow and 1021
    // is enough. The third has plenty of width but one heading too few.
    const Case cases[] = {
        {1020, {"One", "Two"}, false}, {1021, {"One", "Two"}, true}, {1500, {"One"}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Saved before show, because the page built there reads the headings from the stored text.
        library->save(id, "Cells", paragraphs({"text"}, c.headings));
        show(id, c.width);
        EXPECT_EQ(bool(page->outline()), c.shown);
    }
    // Narrowing the window takes it away.
    page->resize(900, 600);
    EXPECT_FALSE(page->outline());
}

TEST_F(NotePageTest, OutlineRowsIndentByLevelAndScrollToTheirHeading) {
    EXPECT_EQ(OutlineRows::indentOf(3, 3), 0);
    // Each level below the topmost one adds 12, so level 4 under 3 gives 12 and level 6 under 3
    // gives 36. Level 6 under 1 would be 60 and is held at 36.
    EXPECT_EQ(OutlineRows::indentOf(4, 3), 12);
    EXPECT_EQ(OutlineRows::indentOf(6, 3), 36);
    EXPECT_EQ(OutlineRows::indentOf(6, 1), 36); // never deeper than three steps

    // The blank heading keeps its row, shown as "Untitled", so row numbers and heading indexes
    // stay in step.
    library->save(id, "Cells", paragraphs({"a", "b", "c"}, {"One", "  ", "Three"}));
    show(id, 1200);
    ASSERT_TRUE(page->outline());
    OutlineRows* rows = page->outline()->rows();
    EXPECT_EQ(rows->textOf(1), "Untitled");
    // Copied before the click, so the caret is compared with where the heading was when the row
    // was chosen.
    const EditorLink::Heading third = app->editor().headings()[2];
    QTest::mouseClick(rows, Qt::LeftButton, {}, rows->rowRect(2).center());
    EXPECT_EQ(page->host()->text()->textCursor().position(), third.location);
}

TEST_F(NotePageTest, AReloadBuildsANewEditorThatKeepsTheReadersPlace) {
    show(id);
    EditorHost* first = page->host();
    // Marked rather than compared by address: the new editor may take the freed one's memory.
    first->setProperty("readBeforeReload", true);
    placeCaret(*first->text(), end(*first->text(), 3));
    const int caret = first->text()->textCursor().position();
    app->editor().reload();
    ASSERT_FALSE(page->host()->property("readBeforeReload").toBool());
    // The caret is put back when the new editor first runs its events, so it is read only after
    // this.
    QApplication::processEvents();
    EXPECT_EQ(page->host()->text()->textCursor().position(), caret);

    // The stored note is shorter now: the caret stops at its end.
    library->save(id, "Cells", paragraphs({}));
    // The open editor still has the old, longer text, so block 3 exists until the reload below.
    placeCaret(*page->host()->text(), end(*page->host()->text(), 3));
    app->editor().reload();
    QApplication::processEvents();
    // QTextDocument counts a closing paragraph mark, so the last caret position is one less than
    // the count: a document with only "Cells" counts 6 and ends at 5.
    EXPECT_EQ(page->host()->text()->textCursor().position(),
              page->host()->text()->document()->characterCount() - 1);
}

TEST_F(NotePageTest, ThePagePublishesTheLiveNoteAsTheUsersActivity) {
    show(id);
    ASSERT_TRUE(UserActivities::current());
    const UserActivity activity = *UserActivities::current();
    EXPECT_EQ(activity.type, UserActivity::noteType);
    EXPECT_EQ(activity.userInfo.value(UserActivity::noteIdKey).toString(), id);
    EXPECT_EQ(activity.title, "Cells");
    EXPECT_TRUE(activity.webpage.toString().endsWith("/workspace/n/" + id));
    // A changed copy; the library's note keeps its title.
    Note untitled = *library->note(id);
    untitled.title.clear();
    EXPECT_EQ(NotePage::activityFor(untitled).title, "Untitled");
    delete page;
    // Cleared so that TearDown does not delete the page a second time.
    page = nullptr;
    EXPECT_FALSE(UserActivities::current());
}

TEST_F(NotePageTest, TheBarSaysWhereTheNoteIsAndWhetherItIsSaved) {
    NoteBar& b = showBar(id);
    EXPECT_EQ(b.breadcrumb()->text(), "Library");
    // Starts from another route, so that reaching the library can only be the breadcrumb's doing.
    app->router().go(Route::home());
    b.breadcrumb()->click();
    EXPECT_EQ(app->router().route(), Route::library());
    // A folder without a name tests the fallback text in the breadcrumb.
    const QString folder = library->newFolder("", std::nullopt)->id;
    Note moved = *library->note(id);
    moved.folderId = folder;
    store->put(moved, std::nullopt, std::nullopt, false);
    library->reload(false);
    EXPECT_EQ(b.breadcrumb()->text(), "Untitled folder");
    b.breadcrumb()->click();
    EXPECT_EQ(app->router().route(), Route::library(folder));

    EditorLink& link = app->editor();
    // Nobody is signed in yet, so the bar claims only a local save. The same saved status reads
    // "Saved" once a person is set.
    EXPECT_EQ(b.status()->text(), "Saved on this computer");
    EXPECT_FALSE(b.status()->busy());
    link.setStatus(EditorLink::Status::saving);
    EXPECT_EQ(b.status()->text(), "Saving");
    EXPECT_TRUE(b.status()->busy());
    link.setStatus(EditorLink::Status::failed);
    EXPECT_EQ(b.status()->text(), "Not saved");
    link.setStatus(EditorLink::Status::saved);
    app->account().setPerson(Person{"Ann", "ann@example.org", std::nullopt});
    EXPECT_EQ(b.status()->text(), "Saved");

    link.setWords(1);
    EXPECT_EQ(b.words()->text(), "1 word");
    link.setWords(2);
    EXPECT_EQ(b.words()->text(), "2 words");
    // At zero the label is hidden rather than reading "0 words".
    link.setWords(0);
    EXPECT_FALSE(b.words()->isVisible());

    // The title shows once the text has scrolled past its own.
    EXPECT_EQ(b.title()->text(), "Cells");
    // The title's text is set from the start and only its opacity hides it. It fades in, so the
    // check below waits for the value to reach 1.
    EXPECT_EQ(b.title()->opacity(), 0);
    link.setPastTitle(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return b.title()->opacity() == 1; }, 5000)) << b.title()->opacity();

    EXPECT_EQ(b.askButton()->toolTip(), KeyText::tip("Ask Dalo", Shortcuts::askDalo()));
    // The line before uses the same helper for the expected text, so the key is also checked
    // literally.
    EXPECT_TRUE(b.askButton()->toolTip().contains("Ctrl+J"));
    b.askButton()->click();
    EXPECT_TRUE(app->daloOpen());
}

TEST_F(NotePageTest, TheCardsButtonCountsTheCardLinesOfTheStoredNote) {
    NoteBar& b = showBar(id);
    EXPECT_EQ(b.cardsButton()->count(), 0);
    // Two front-and-back lines and one with a cloze mark make three. The bar must follow the save
    // without being built again.
    library->save(id, "Cells", paragraphs({"a :: 1", "b :: 2", "Ribosomes build {{c1::proteins}}."}));
    EXPECT_EQ(b.cardsButton()->count(), 3);
}

TEST_F(NotePageTest, TheNoteMenu) {
    const QString biology = library->newFolder("Biology", std::nullopt)->id;
    const QString cells = library->newFolder("Cells", biology)->id;
    library->newFolder("Deep", cells);
    NoteBar& b = showBar(id);
    std::unique_ptr<QMenu> menu(b.makeMoreMenu());
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), QStringList({"Pin", "Move to", "-", "Export as Markdown…", "Copy as Markdown",
                                          "-", "Delete", "-", "Version History…"}));
    QMenu* move = item(*menu, "Move to")->menu();
    // Folders are listed with each parent before its children and three more spaces for each
    // level, so Deep at the third level has six.
    EXPECT_EQ(titles(*move), QStringList({"No folder", "-", "Biology", "   Cells", "      Deep"}));

    // Moving where the note already is writes nothing.
    const qint64 version = library->version();
    // The note is in no folder yet, so this choice changes nothing and the version must stay the
    // same.
    item(*move, "No folder")->trigger();
    EXPECT_EQ(library->version(), version);
    item(*move, "   Cells")->trigger();
    EXPECT_EQ(library->note(id)->folderId, cells);
    const qint64 moved = library->version();
    // A menu shows the note as it was when the menu was made, so it is built again after each
    // change that the next step depends on.
    menu.reset(b.makeMoreMenu());
    item(*item(*menu, "Move to")->menu(), "   Cells")->trigger();
    EXPECT_EQ(library->version(), moved);

    item(*menu, "Pin")->trigger();
    EXPECT_TRUE(library->note(id)->pinned);
    menu.reset(b.makeMoreMenu());
    EXPECT_EQ(titles(*menu).first(), "Unpin");
    item(*menu, "Delete")->trigger();
    EXPECT_TRUE(library->note(id)->deletedAt);
    menu.reset(b.makeMoreMenu());
    // Index 6 is where "Delete" stood in the list above.
    EXPECT_EQ(titles(*menu)[6], "Put Back");
    item(*menu, "Put Back")->trigger();
    EXPECT_FALSE(library->note(id)->deletedAt);
}

TEST_F(NotePageTest, ShareAndVersionHistoryShowOnlyPanelsInstalledForThem) {
    // The history below reads the stored text of a note being typed in, so there has to be a page
    // with an editor as well as the bar.
    show(id);
    NoteBar& b = showBar(id);
    b.shareButton()->click();
    // With no panel installed the button does nothing, and the same holds for the history.
    EXPECT_FALSE(b.sharePanel());
    b.openHistory();
    EXPECT_FALSE(b.historySheet());

    // Each panel is told its note and how to close what shows it; the history reads what was just typed.
    std::function<void()> closeShare, closeHistory;
    QString sharedNote;
    std::optional<QString> storedWhenOpened;
    NoteBar::setSharePanel([&](AppState&, const QString& note, std::function<void()> close) {
        sharedNote = note;
        closeShare = std::move(close);
        return new QLabel("share");
    });
    NoteBar::setHistorySheet([&](AppState&, const QString& note, std::function<void()> close) {
        // Read at the moment the sheet is made, to catch whether the typed text was stored before
        // that and not merely by the end of the test.
        storedWhenOpened = store->body(note)->json;
        closeHistory = std::move(close);
        return new QLabel("history");
    });
    b.shareButton()->click();
    ASSERT_TRUE(b.sharePanel());
    EXPECT_EQ(sharedNote, id);
    closeShare();
    QApplication::processEvents(QEventLoop::AllEvents);
    // Closing the panel deletes it later, and processEvents does not deliver a deferred delete
    // posted at this level, so it is sent by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b.sharePanel());

    NoteTextView& text = *page->host()->text();
    placeCaret(text, end(text, 3));
    QTest::keyClicks(&text, "!");
    std::unique_ptr<QMenu> menu(b.makeMoreMenu());
    item(*menu, "Version History…")->trigger();
    ASSERT_TRUE(b.historySheet());
    ASSERT_TRUE(storedWhenOpened);
    // The "!" was typed a moment before, so opening the history must first have written the
    // pending text.
    EXPECT_TRUE(storedWhenOpened->contains("The cell is small.!"));
    EXPECT_TRUE(b.historySheet()->isWindow());
    closeHistory();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(b.historySheet());
    // The two setters are static and their lambdas refer to locals of this test. They are emptied
    // so that later tests do not call them after those locals are gone.
    NoteBar::setSharePanel({});
    NoteBar::setHistorySheet({});
}

TEST_F(NotePageTest, MakeCardsExplainsListsMakesAndSendsToStudy) {
    int closed = 0;
    {
        MakeCards panel(*app, id, [&] { ++closed; });
        // The fixture's note has no card lines, so the panel explains itself with a sample and
        // offers no button.
        EXPECT_FALSE(panel.showsList());
        // The panel itself is never shown, so this asks whether the sample would be visible if it
        // were.
        EXPECT_TRUE(panel.sample()->isVisibleTo(&panel));
        EXPECT_EQ(panel.sample()->front(), "What is the powerhouse of the cell?");
        EXPECT_FALSE(panel.button()->isVisibleTo(&panel));
    }

    library->save(id, "Cells", paragraphs({"a :: 1", "b :: 2", "c :: 3"}));
    library->makeCards(id);
    // Three of the five lines already have cards from the call above, which leaves d and e as the
    // two new ones.
    library->save(id, "Cells", paragraphs({"a :: 1", "b :: 2", "c :: 3", "d :: 4", "e :: 5"}));
    MakeCards panel(*app, id, [&] { ++closed; });
    ASSERT_TRUE(panel.showsList());
    EXPECT_EQ(panel.rows()->drafts().size(), 5);
    EXPECT_TRUE(panel.rows()->isMade(0));
    EXPECT_FALSE(panel.rows()->isMade(4));
    EXPECT_EQ(panel.footerText(), "2 new cards");
    EXPECT_EQ(panel.button()->text(), "Make 2 cards");
    panel.button()->click();
    EXPECT_EQ(app->toastText(), "2 cards made");
    EXPECT_EQ(panel.footerText(), "Every card here is made.");
    EXPECT_EQ(panel.button()->text(), "Study");
    EXPECT_TRUE(panel.rows()->isMade(4));

    // A made card deleted counts as new again.
    const QString made = panel.rows()->drafts()[4].key;
    // The draft's key is also the id of the card made from it, which is how the panel finds this
    // line unmade again.
    library->deleteCard(made);
    EXPECT_EQ(panel.footerText(), "1 new card");
    EXPECT_EQ(panel.button()->text(), "Make 1 card");
    // The same action the button runs. It depends on the state: with cards left to make it makes
    // them, and otherwise it closes the panel and goes to study.
    panel.act();
    EXPECT_EQ(app->toastText(), "1 card made");
    EXPECT_TRUE(library->note(id)); // still here
    panel.act();
    // Exactly one call: making cards twice before this left the panel open.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(app->router().route(), Route::cards());
}

TEST_F(NotePageTest, ThePageCardShowsTheNoteAndItsBar) {
    Sheet sheet(*app);
    app->router().go(Route::note(id));
    auto* shown = qobject_cast<NotePage*>(sheet.page());
    ASSERT_TRUE(shown);
    ASSERT_TRUE(sheet.bar()->noteBar());
    EXPECT_EQ(sheet.bar()->noteBar()->noteId(), id);
    const QString other = library->newNote(std::nullopt, "Other")->id;
    // The sheet is already on a note, so this checks that going straight from one note to another
    // gives the bar the new id.
    app->router().go(Route::note(other));
    ASSERT_TRUE(sheet.bar()->noteBar());
    EXPECT_EQ(sheet.bar()->noteBar()->noteId(), other);
    app->router().go(Route::home());
    EXPECT_FALSE(sheet.bar()->noteBar());
}

TEST_F(NotePageTest, ANoteOpenedWithTheWindowStartsAtItsTopWithTheKeyboard) {
    QStringList lines;
    for (int i = 0; i < 80; ++i)
        lines << QString("Line %1").arg(i);
    library->save(id, "Cells", paragraphs(lines));
    // The route is set before the window exists, so the note is part of its first layout.
    app->router().go(Route::note(id));
    Themed window(*app, new RootView(*app));
    window.resize(1100, 700);
    window.show();
    // A widget has keyboard focus only inside the active window, so without this hasFocus would be
    // false.
    QApplication::setActiveWindow(&window);
    // Gives the first layout and any posted focus change time to finish.
    QTest::qWait(50);
    auto* shown = qobject_cast<NotePage*>(window.findChild<Sheet*>()->page());
    ASSERT_TRUE(shown && shown->host());
    NoteTextView& text = *shown->host()->text();
    // If the 80 lines fitted the window, the scroll value would be 0 in any case and the next
    // check would show nothing.
    ASSERT_GT(text.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(text.verticalScrollBar()->value(), 0);
    EXPECT_EQ(text.textCursor().position(), 0);
    EXPECT_TRUE(text.hasFocus());
}
