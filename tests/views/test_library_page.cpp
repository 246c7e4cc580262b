// The library page: what the top and a folder list and count, the keys and clicks of the list, naming a new
// folder in place, notes dropped on a folder row, the pages of deleted and unknown folders, and the preview.
#include "LibraryFixture.h"
#include "LibraryPage.h"
#include "LibraryParts.h"
#include "NoteLine.h"
#include "NotePreview.h"
#include "PageFixture.h"
#include "RenameField.h"
#include "TextBlock.h"

#include <QMenu>
#include <QMimeData>

namespace {
// Keeps the order of the notes, so a test that cares which notes are there but not how they are
// sorted has to sort the result itself.
QStringList titlesOf(const QList<Note>& notes) {
    QStringList out;
    for (const Note& n : notes)
        out << n.title;
    return out;
}
} // namespace

class LibraryPageTest : public PageFixture {
protected:
    // Sends the router to the folder before making the page for it; no folder means the top. Both
    // have to name the same place, because the tests read the route to see where an action of the
    // page led.
    LibraryPage& open(const std::optional<QString>& folder = std::nullopt) {
        app->router().go(Route::library(folder));
        return show<LibraryPage>(folder);
    }
    // Notes A, B, C at the top, C edited last.
    QList<Note> three() {
        QList<Note> notes;
        for (const char* title : {"A", "B", "C"}) {
            // A time of its own for each note leaves no ties in the order by last edit. The result
            // is in order of making, the reverse of the list on the page: index 2 is C, listed
            // first.
            clock += 1000;
            notes << titled(title);
        }
        return notes;
    }
    // Keys go to the list itself, while the mouse tests aim at its viewport, which is where a
    // scrolling view takes its clicks.
    void key(LibraryPage& page, Qt::Key key) {
        page.noteList()->setFocus();
        QTest::keyClick(page.noteList(), key);
    }
};

TEST_F(LibraryPageTest, TheTopListsEveryLiveNoteNoLiveFolderHolds) {
    const Folder live = *library->newFolder("Live", std::nullopt);
    const Folder gone = *library->newFolder("Gone", std::nullopt);
    // A live folder whose parent is about to be trashed: no live folder holds it, so it has to
    // come up at the top.
    const Folder under = *library->newFolder("Under gone", gone.id);
    titled("In live", live.id);
    titled("In gone", gone.id);
    titled("In no folder");
    titled("In an unknown folder", QStringLiteral("no-such-folder"));
    library->setDeleted(titled("Deleted").id, clock);
    // Trashing the folder leaves its note and its subfolder live, which is why both are expected
    // at the top below.
    library->trash(gone.id);

    auto& top = open();
    QStringList listed = titlesOf(top.noteList()->notes());
    // This is about which notes are listed, so sorting by title takes the page's own order out of
    // the comparison.
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"In an unknown folder", "In gone", "In no folder"}));
    // The count covers more than the list: the three notes listed and "In live" make 4, and the
    // deleted one is left out.
    EXPECT_EQ(top.countLine()->text(), "4 notes"); // every live note
    QStringList folders;
    for (FolderLine* line : top.folderLines())
        folders << line->folder().name;
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"Live", "Under gone"}));
    EXPECT_EQ(top.head()->titleView()->text(), "Library");
    // The top has no breadcrumb at all, so code that handles both kinds of page has to check for
    // null.
    EXPECT_EQ(top.breadcrumb(), nullptr);

    // Only notes inside folders: the count still counts them, the list is empty.
    const QList<Note> atTop = top.noteList()->notes();
    for (const Note& n : atTop)
        library->setDeleted(n.id, clock);
    // Three of the four live notes are gone and "In live" remains. The page was not opened again,
    // so it has to follow the library by itself.
    EXPECT_EQ(top.countLine()->text(), "1 note");
    EXPECT_TRUE(shown(top.emptyText()));
    EXPECT_EQ(top.emptyText()->text(), "Nothing here yet. Start a note and it shows up here.");
    EXPECT_EQ(under.parentId, gone.id);
}

TEST_F(LibraryPageTest, KeysMoveTheSelectionAndReturnOpens) {
    const QList<Note> notes = three(); // listed C, B, A
    struct Case {
        std::optional<int> selected; // index into notes
        Qt::Key key;
        std::optional<int> after;
    };
    // The indexes run against the listing: 2 is C at the top and 0 is A at the bottom. Down from C
    // (2) therefore gives B (1). With nothing selected, Down takes the first row and Up the last;
    // at either end the selection holds.
    const Case cases[] = {
        {std::nullopt, Qt::Key_Down, 2},
        {std::nullopt, Qt::Key_Up, 0},
        {2, Qt::Key_Down, 1},
        {1, Qt::Key_Down, 0},
        {0, Qt::Key_Down, 0},
        {0, Qt::Key_Up, 1},
        {2, Qt::Key_Up, 2},
    };
    for (const Case& c : cases) {
        // A page opened anew for each case keeps the selection of the case before from leaking in.
        auto& page = open();
        if (c.selected) page.noteList()->setSelectedId(notes[*c.selected].id);
        key(page, c.key);
        EXPECT_EQ(page.noteList()->selectedId(),
                  c.after ? std::optional<QString>(notes[*c.after].id) : std::nullopt)
            << "from " << c.selected.value_or(-1) << " key " << c.key;
    }

    // Return with nothing selected does nothing; with a selection it opens the note.
    auto& page = open();
    // Without a selection Return must not fall back to the first note, although the preview shows
    // that one.
    key(page, Qt::Key_Return);
    EXPECT_EQ(app->router().route(), Route::library());
    // Down selects C, the first row, so Return opens notes[2].
    key(page, Qt::Key_Down);
    key(page, Qt::Key_Return);
    EXPECT_EQ(app->router().route(), Route::note(notes[2].id));
}

TEST_F(LibraryPageTest, ALongListIsReadAsFarAsItIsShownAndWholeWhereItMustBe) {
    // 300 notes at the top, the newest edited last: far more than the rows read for the first screen.
    QStringList newestFirst;
    // One transaction for all 300 notes. They are put straight into the store, past the library,
    // so the library has to be reloaded before the page can list them.
    store->transaction([&] {
        for (int i = 0; i < 300; ++i) {
            Note note;
            note.id = newId();
            note.title = QStringLiteral("Note %1").arg(i);
            note.rank = QStringLiteral("a");
            // The times rise by 1000 a note while the rank is the same for all, so only the time
            // of the last edit sets them apart: "Note 299" is listed first and "Note 0" last.
            note.createdAt = note.updatedAt = clock + i * 1000;
            store->put(note, std::nullopt, std::nullopt, false);
            newestFirst.prepend(note.id);
        }
    });
    library->reload(false);

    auto& page = open();
    NoteListView* list = page.noteList();
    // The row count is the full 300 from the start, however few of the notes have been read, so
    // that the list has its true length.
    EXPECT_EQ(list->model().rowCount(), 300);
    EXPECT_EQ(page.countLine()->text(), "300 notes");
    EXPECT_EQ(page.preview()->note().id, newestFirst.first());
    EXPECT_TRUE(paintedTexts(page).contains("Note 299"));
    // Up with nothing selected takes the last note, far past the first rows read.
    key(page, Qt::Key_Up);
    EXPECT_EQ(list->selectedId(), newestFirst.last());
    // The last of 300 rows has index 299, so its top lies 299 row heights down. The place comes
    // from the index and has to be right for rows far below the first screen.
    EXPECT_EQ(list->rowRect(newestFirst.last()).top(), 299 * NoteLine::height);
    key(page, Qt::Key_Down);
    EXPECT_EQ(list->selectedId(), newestFirst.last());
    // Asking for the notes must give all of them in order, not just the part read so far.
    EXPECT_EQ(ids(list->notes()), newestFirst);

    // A pin puts that note first on the next reading; the rest keep their order.
    library->togglePin(newestFirst.last());
    EXPECT_EQ(list->model().note(0).id, newestFirst.last());
    // The note that was first moves down to row 1, and the count stays at 300: pinning moves a row
    // and must not list it twice.
    EXPECT_EQ(list->model().note(1).id, newestFirst.first());
    EXPECT_EQ(list->rowRect(newestFirst.last()).top(), 0);
    EXPECT_EQ(list->model().rowCount(), 300);
}

TEST_F(LibraryPageTest, AClickSelectsASecondOpensADoubleClickOpensAtOnce) {
    const QList<Note> notes = three();
    auto& page = open();
    NoteListView* list = page.noteList();
    // The middle of the second row. Both clicks use this point, so the second one lands on a row
    // that is already selected.
    const QPoint b = list->rowRect(notes[1].id).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, b);
    EXPECT_EQ(list->selectedId(), notes[1].id);
    EXPECT_EQ(page.preview()->note().id, notes[1].id);
    // The first click selects and fills the preview but stays on the library page.
    EXPECT_EQ(app->router().route(), Route::library());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, b);
    EXPECT_EQ(app->router().route(), Route::note(notes[1].id));

    // Opening the library again takes the route back from the note that the last click opened.
    auto& again = open();
    // This row was not selected before, so the double click has to open it without a selecting
    // click ahead of it.
    QTest::mouseDClick(again.noteList()->viewport(), Qt::LeftButton, {},
                       again.noteList()->rowRect(notes[0].id).center());
    EXPECT_EQ(app->router().route(), Route::note(notes[0].id));
}

TEST_F(LibraryPageTest, ANewFolderIsNamedInPlace) {
    struct Case {
        const char* name;
        std::function<void(RenameField*)> act;
        QString stored;
        bool renamed; // a second write after the folder was made
    };
    // Return on the untouched name, Escape after typing and Return on a cleared field all keep
    // "New folder" and write nothing. Spaces are not treated like a cleared field: they are cut to
    // an empty name, and that is stored with a write.
    const Case cases[] = {
        {"Return without typing", [](RenameField* f) { QTest::keyClick(f, Qt::Key_Return); }, "New folder",
         false},
        {"Escape",
         [](RenameField* f) {
             QTest::keyClicks(f, "Plans");
             QTest::keyClick(f, Qt::Key_Escape);
         },
         "New folder", false},
        {"cleared, then Return",
         [](RenameField* f) {
             f->clear();
             QTest::keyClick(f, Qt::Key_Return);
         },
         "New folder", false},
        {"spaces only",
         [](RenameField* f) {
             f->setText("   ");
             QTest::keyClick(f, Qt::Key_Return);
         },
         "", true},
        {"a name",
         [](RenameField* f) {
             f->setText("Plans");
             QTest::keyClick(f, Qt::Key_Return);
         },
         "Plans", true},
    };
    const Folder parent = *library->newFolder("Parent", std::nullopt);
    for (const Case& c : cases) {
        auto& page = open(parent.id);
        // The folder is made at once under its default name; naming it is a later, separate step.
        // That is why it can already be looked up in the library below while its field is still
        // open.
        page.startFolder();
        settle();
        ASSERT_TRUE(page.namingFolder()) << c.name;
        // Copied now, because namingFolder() is empty again as soon as the naming ends.
        const QString id = *page.namingFolder();
        EXPECT_EQ(library->folder(id)->parentId, parent.id);
        EXPECT_TRUE(shown(page.foldersSection()));
        ASSERT_TRUE(page.renameField());
        EXPECT_EQ(page.renameField()->text(), "New folder");
        // Taken after the folder was made, so the difference below counts the renaming alone: 1
        // where a name is stored, 0 where the default stays.
        const int before = writes;
        c.act(page.renameField());
        settle();
        EXPECT_EQ(page.namingFolder(), std::nullopt) << c.name;
        EXPECT_EQ(library->folder(id)->name, c.stored) << c.name;
        EXPECT_EQ(writes - before, c.renamed ? 1 : 0) << c.name;
        bool listed = false;
        // However the naming ended, giving it up does not take the folder away again.
        for (FolderLine* line : page.folderLines())
            listed = listed || line->folder().id == id;
        EXPECT_TRUE(listed) << c.name;
        // Clears the folder away, so the next case starts from an empty parent.
        library->trash(id);
    }
}

TEST_F(LibraryPageTest, NotesDroppedOnAFolderMoveInOneWrite) {
    const Folder work = *library->newFolder("Work", std::nullopt);
    const Note there = titled("There", work.id);
    const QList<Note> notes = three();
    auto& page = open();
    ASSERT_EQ(page.folderLines().size(), 1);
    FolderLine* row = page.folderLines().first();
    // Plays a whole drop on the row: the entering drag first, which has to put the row into its
    // dropping state, then the drop itself. The text carries note ids, one to a line. The events
    // merely point at the data, which therefore has to live until both are handled.
    const auto drop = [&](const QString& text) {
        QMimeData data;
        data.setText(text);
        QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &enter);
        EXPECT_TRUE(row->isDropping());
        QDropEvent event(QPointF(5, 5), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(row, &event);
        return event.isAccepted();
    };
    int before = writes;
    // An id that names no note is passed over without spoiling the drop.
    EXPECT_TRUE(drop(there.id + "\nnot-a-note"));
    EXPECT_EQ(writes, before); // already there: nothing written, the drop still taken

    before = writes;
    EXPECT_TRUE(drop(notes[0].id + "\n" + notes[1].id + "\n" + notes[2].id));
    // Three notes move but the store is written once, so the folder must not be set note by note
    // in separate writes.
    EXPECT_EQ(writes - before, 1);
    for (const Note& n : notes)
        EXPECT_EQ(library->note(n.id)->folderId, work.id);
    settle();
    EXPECT_TRUE(page.noteList()->notes().isEmpty());
    // The row is asked for again instead of using the pointer from before the move, and the folder
    // is still the same.
    EXPECT_EQ(page.folderLines().first()->folder().id, work.id);
}

TEST_F(LibraryPageTest, DeletedAndUnknownFolders) {
    const Folder parent = *library->newFolder("Parent", std::nullopt);
    const Folder gone = *library->newFolder("Gone", parent.id);
    titled("Still here", gone.id);
    library->trash(gone.id);

    // A deleted folder can still be opened: it keeps its title, its path and its live notes, but
    // offers no way to add to it.
    auto& deleted = open(gone.id);
    EXPECT_EQ(deleted.head()->titleView()->text(), "Gone");
    EXPECT_EQ(deleted.breadcrumb()->crumbs(), (QStringList{"Library", "Parent", "Gone"}));
    EXPECT_EQ(titlesOf(deleted.noteList()->notes()), QStringList{"Still here"});
    EXPECT_FALSE(shown(deleted.newFolderButton()));
    EXPECT_FALSE(shown(deleted.newNoteButton()));
    // The app-wide new folder lands at the top instead.
    app->newFolderFromAnywhere();
    // The router ends on the page of the new folder, so its id is taken from the route. Having no
    // parent shows that it was not put into the deleted folder that was open.
    ASSERT_EQ(app->router().route().kind(), Route::Kind::library);
    EXPECT_EQ(library->folder(app->router().route().id())->parentId, std::nullopt);

    // An unknown id gets the title and the single crumb of the top, yet the empty text of a folder
    // and no button for a new note. It is therefore not the same page as the top.
    auto& unknown = open(QStringLiteral("no-such-folder"));
    EXPECT_EQ(unknown.head()->titleView()->text(), "Library");
    EXPECT_EQ(unknown.breadcrumb()->crumbs(), QStringList{"Library"});
    EXPECT_FALSE(shown(unknown.newNoteButton()));
    EXPECT_EQ(unknown.emptyText()->text(),
              "This folder is empty. Start a note in it, or drag notes onto it in the margin.");

    auto& live = open(parent.id);
    EXPECT_TRUE(shown(live.newFolderButton()));
    EXPECT_TRUE(shown(live.newNoteButton()));
    // Crumbs are addressed by index: 0 is the library and 1 the open folder itself.
    EXPECT_EQ(live.breadcrumb()->routeOf(0), Route::library());
    EXPECT_EQ(live.breadcrumb()->routeOf(1), Route::library(parent.id));
}

TEST_F(LibraryPageTest, ThePreviewOfTheSelectedOrFirstNote) {
    // The blank line is dropped and the excerpt stops after six lines, so "7" is left out.
    EXPECT_EQ(NotePreview::excerpt("1\n2\n\n3\n4\n5\n6\n7"), (QStringList{"1", "2", "3", "4", "5", "6"}));
    // The arguments are a line's index and the number of lines. The last of six and the last of
    // four fade to 0.4, while the last of three keeps its full strength.
    EXPECT_EQ(NotePreview::lineOpacity(5, 6), 0.4);
    EXPECT_EQ(NotePreview::lineOpacity(3, 4), 0.4);
    EXPECT_EQ(NotePreview::lineOpacity(2, 3), 1.0);
    Note note;
    note.updatedAt = clock;
    // No word count has been set yet, so the line ends after the time. Once there is one, the noun
    // has to agree with it: "1 word" but "7 words".
    EXPECT_EQ(NotePreview::metaLine(note, clock, Lang::en), "Edited now");
    note.wordCount = 1;
    EXPECT_EQ(NotePreview::metaLine(note, clock, Lang::en), "Edited now  \u00B7  1 word");
    note.wordCount = 7;
    EXPECT_EQ(NotePreview::metaLine(note, clock, Lang::en), "Edited now  \u00B7  7 words");

    const QList<Note> notes = three();
    auto& page = open();
    ASSERT_TRUE(page.preview());
    EXPECT_EQ(page.preview()->note().id, notes[2].id); // the first listed
    // Beside the list, with room for both.
    const QRect list(page.noteList()->mapTo(&page, QPoint()), page.noteList()->size());
    const QRect preview(page.preview()->mapTo(&page, QPoint()), page.preview()->size());
    // QRect::right() is the last column inside the rectangle, so a left edge at least 40 beyond it
    // leaves 39 or more free columns between the two.
    EXPECT_GE(preview.left(), list.right() + 40) << list.right() << " " << preview.left();
    // The preview starts above the end of the list, so it stands beside the list and has not
    // wrapped below it.
    EXPECT_LT(preview.top(), list.bottom());
    EXPECT_EQ(page.preview()->pinButton()->text(), "Pin");
    // One click changes the note in the library and, without opening the page again, the label of
    // the button.
    QTest::mouseClick(page.preview()->pinButton(), Qt::LeftButton);
    EXPECT_TRUE(library->note(notes[2].id)->pinned);
    EXPECT_EQ(page.preview()->pinButton()->text(), "Unpin");

    // A selected note trashed meanwhile stays in the preview, without its pin.
    page.noteList()->setSelectedId(notes[0].id);
    // Deleting takes the note out of the list while it is selected. The preview must hold on to it
    // instead of falling back to the first listed note.
    library->setDeleted(notes[0].id, clock);
    ASSERT_TRUE(page.preview());
    EXPECT_EQ(page.preview()->note().id, notes[0].id);
    EXPECT_FALSE(shown(page.preview()->pinButton()));
    // Opening still works for the deleted note and leads to its own route.
    QTest::mouseClick(page.preview()->openButton(), Qt::LeftButton);
    EXPECT_EQ(app->router().route(), Route::note(notes[0].id));
}

TEST_F(LibraryPageTest, TheSortMenuSetsTheOrder) {
    const QList<Note> notes = three();
    auto& page = open();
    QMenu menu;
    page.sortMenu()->fill(menu);
    QStringList names;
    for (QAction* action : menu.actions())
        names << action->text() + (action->isChecked() ? "*" : "");
    EXPECT_EQ(names, (QStringList{"Last edited*", "Title", "Your order"}));
    // Index 1 is "Title". Triggering it changes the setting of the app, and the open page has to
    // turn from C, B, A to A, B, C without being opened again.
    menu.actions()[1]->trigger();
    EXPECT_EQ(app->sort(), NoteSort::title);
    EXPECT_EQ(titlesOf(page.noteList()->notes()), (QStringList{"A", "B", "C"}));
}
