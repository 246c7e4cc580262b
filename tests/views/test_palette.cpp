// The command palette: its rows for a query (notes, snippets, commands), what the rows run, and the overlay's
// keys, clicks and closing.
#include "AppFixture.h"
#include "Palette.h"
#include "PaletteResults.h"
#include "PaletteRows.h"
#include "Shortcuts.h"
#include "Themed.h"
#include <QScrollArea>
#include <QScrollBar>

#include <QAbstractButton>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using PaletteResults::Item;

namespace {

// Keeps the row order, so comparing the result checks the order of the rows as well as their
// titles.
QStringList titles(const QList<Item>& items) {
    QStringList out;
    for (const Item& item : items)
        out.append(item.title);
    return out;
}

// Drops the note rows and keeps the rest in order, so the command part of a list can be compared
// with a slice of allCommands.
QStringList commandTitles(const QList<Item>& items) {
    QStringList out;
    for (const Item& item : items)
        if (item.kind == Item::Kind::command) out.append(item.title);
    return out;
}

// Returns a pointer into the caller's list, so that list must be a named variable that outlives
// the pointer. The first row with the title wins, and null means no row has it.
const Item* find(const QList<Item>& items, const QString& title) {
    for (const Item& item : items)
        if (item.title == title) return &item;
    return nullptr;
}

// The order is the order in which the palette lists its commands, and the tests slice it by
// position: mid(0, n) for an empty query and mid(11) for the eight themes. A command added or
// moved here shifts those numbers. The titles are those of an English interface with the margin
// showing, which is why the language row offers Arabic and the margin row says Hide.
const QStringList allCommands{
    "New note",         "New folder",      "Go to Home",          "Go to Library",
    "Go to Flashcards", "Study due cards", "Recently deleted",    "Settings",
    "Import notes…",    "Hide the margin", "التبديل إلى العربية", "Theme: Paper",
    "Theme: Sepia",     "Theme: Dune",     "Theme: Mono",         "Theme: Ink",
    "Theme: Midnight",  "Theme: Dusk",     "Theme: Oasis",
};

} // namespace

// Base for the row tests and the overlay tests. Notes go straight into the store, and rows can be
// computed without building any widget.
class PaletteFixture : public AppFixture {
protected:
    // The base goes first because app is used right after it. The language is fixed to English
    // since most expected titles are written out as English literals.
    void SetUp() override {
        AppFixture::SetUp();
        app->setLang(Lang::en);
    }

    // A note stored as is, so its texts and times are exactly what the test says.
    Note addNote(const QString& title, const QString& text = {}, bool pinned = false) {
        Note note;
        // The counter goes up here, before the times below read it. The first note is note-001
        // with the time 1'700'000'001'000, and each later note is one second newer, so the
        // newest-first order is the reverse of the order of the calls.
        note.id = QStringLiteral("note-%1").arg(++made, 3, 10, QChar('0'));
        note.title = title;
        // The rank is the same for every note, so an order seen in these tests cannot come from
        // it.
        note.rank = QStringLiteral("V");
        note.pinned = pinned;
        note.searchText = text;
        note.preview = text.left(160);
        note.createdAt = note.updatedAt = 1'700'000'000'000 + made * 1000.0;
        // The note goes into the store behind the library's back, so the library has to reload
        // before any query can find it.
        store->put(note, std::nullopt, std::nullopt, false);
        library->reload(false);
        return note;
    }

    // Builds a new index on every call, so the rows reflect the library, language and margin as
    // they are at that moment. The index is gone when the rows come back, yet callers still read
    // row.note and call row.run(), so a row must not depend on the index staying alive.
    QList<Item> rowsFor(const QString& query) {
        const PaletteResults::Index index(*library);
        return PaletteResults::results(index, query, *app);
    }

    // Notes added so far in this test. It feeds the ids and times, and starts at 0 each time
    // because GoogleTest builds a new fixture for every test.
    int made = 0;
};

// ---- Rows for a query

using PaletteResultRows = PaletteFixture;

// At most six notes come first and commands fill the list up to fourteen. With two notes there is
// room for twelve commands, so the last is allCommands[11], "Theme: Paper". With nine notes only
// six show, which leaves eight commands and ends at "Settings".
TEST_F(PaletteResultRows, EmptyQueryFillsTheListToFourteenRowsAtMost) {
    const struct {
        int notes;
        qsizetype rows;
        QString last;
    } cases[] = {
        {0, 14, "Theme: Dune"},  // commands 1 to 11 and three themes
        {2, 14, "Theme: Paper"}, // commands 1 to 12
        {6, 14, "Settings"},     // commands 1 to 8
        {9, 14, "Settings"},     // still six notes
    };
    for (const auto& c : cases) {
        // Notes are only ever added, so the cases must stay in rising order of notes: 0, 2, 6, 9.
        while (made < c.notes)
            addNote(QStringLiteral("Note %1").arg(made + 1));
        // A query of nothing but white space, line breaks and tabs included, has to give the same
        // rows as a null one.
        for (const QString& query : {QString(), QStringLiteral("  \n\t ")}) {
            const QList<Item> rows = rowsFor(query);
            SCOPED_TRACE(c.notes);
            EXPECT_EQ(rows.size(), c.rows);
            EXPECT_EQ(rows.last().title, c.last);
            // The commands are whatever the notes leave free: with nine notes, 14 - min(9, 6) = 8.
            EXPECT_EQ(commandTitles(rows), allCommands.mid(0, c.rows - std::min(c.notes, 6)));
        }
    }
}

TEST_F(PaletteResultRows, NotesComePinnedFirstThenNewestWithTheirFirstPreviewLine) {
    // The oldest of the three, so only the pin can put it first. Its preview opens with two empty
    // lines, which the row's detail must skip.
    const Note old = addNote("Old", "\n\nfirst line\nsecond", true);
    addNote("Middle");
    const Note untitled = addNote("", "body");
    const QList<Item> rows = rowsFor({});
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(titles(rows).mid(0, 3), (QStringList{"Old", "Untitled", "Middle"}));

    const Item& first = rows[0];
    // A note's row id is "n" and the note's id; the command row below has "c" and its title.
    EXPECT_EQ(first.id, "n" + old.id);
    EXPECT_EQ(first.kind, Item::Kind::note);
    EXPECT_EQ(first.note->id, old.id);
    EXPECT_EQ(first.detail, "first line");
    EXPECT_EQ(first.icon, "doc.text");
    EXPECT_FALSE(first.keys);
    EXPECT_EQ(rows[1].id, "n" + untitled.id);
    // A note without any text gets an empty detail, not a placeholder.
    EXPECT_EQ(rows[2].detail, "");

    const Item* settings = find(rows, "Settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->id, "cSettings");
    EXPECT_EQ(settings->detail, "");
    EXPECT_EQ(settings->icon, "slider.horizontal.3");
    EXPECT_EQ(settings->keys, Shortcuts::settings());
    EXPECT_FALSE(find(rows, "Study due cards")->keys);
}

// A query lifts the limit of fourteen rows: notes stop at thirty and every matching command
// follows, here the eight themes, 38 rows in all.
TEST_F(PaletteResultRows, QueriesKeepThirtyMatchingNotesThenTheCommandsWhoseNamesMatch) {
    // With the note below, 36 notes match, six more than are kept.
    for (int i = 0; i < 35; ++i)
        addNote(QStringLiteral("Themes %1").arg(i));
    addNote("Unrelated", "text with a THEME in it");
    // Spaces around the query are ignored and so is case: "theme" finds "Themes 3" by its title
    // and "THEME" inside a text.
    const QList<Item> rows = rowsFor("  theme ");
    ASSERT_EQ(rows.size(), 30 + 8);
    EXPECT_EQ(rows[0].title, "Unrelated"); // newest first, matched by its text
    EXPECT_EQ(commandTitles(rows), allCommands.mid(11));

    // A command matches on any part of its name, at the start as here or at the end as with
    // "margin" below.
    EXPECT_EQ(commandTitles(rowsFor("GO TO")),
              (QStringList{"Go to Home", "Go to Library", "Go to Flashcards"}));
    EXPECT_EQ(commandTitles(rowsFor("margin")), (QStringList{"Hide the margin"}));
    EXPECT_TRUE(rowsFor("zzz").isEmpty());
}

// Query and note are compared in a folded form, so different spellings of one word meet: ه finds
// ة, ا finds إ, ي finds ى, and tatweel inside the query is passed over. The second case matches in
// the note's text, the others in the title. A null title means that no note may be found.
TEST_F(PaletteResultRows, ArabicQueriesIgnoreHamzaMaqsuraTaaMarbutaAndTatweel) {
    addNote("مدرسة");
    addNote("notes", "ذهب إلى المكتبة");
    addNote("على الطاولة");
    const struct {
        const char* query;
        const char* title;
    } cases[] = {
        {"مدرسه", "مدرسة"}, {"الى", "notes"}, {"علي", "على الطاولة"}, {"مـدرسـة", "مدرسة"}, {"أخرى", nullptr},
    };
    for (const auto& c : cases) {
        QStringList notes = titles(rowsFor(QString::fromUtf8(c.query)));
        // The command that switches to Arabic has إلى in its own title, so the query الى finds it
        // too. It is taken out to leave only the notes.
        notes.removeIf([](const QString& title) { return title.startsWith(QString::fromUtf8("التبديل")); });
        EXPECT_EQ(notes, c.title ? QStringList{QString::fromUtf8(c.title)} : QStringList()) << c.query;
    }
}

// Arabic and a hidden margin reverse both toggles: the rows now offer English and showing the
// margin. One note leaves room for thirteen commands, so "Theme: Paper", the twelfth, is still
// listed.
TEST_F(PaletteResultRows, TitlesFollowTheLanguageAndTheMargin) {
    app->setLang(Lang::ar);
    app->setMarginHidden(true);
    addNote("");
    const QList<Item> rows = rowsFor({});
    // Expected titles come from Strings::text, so rewording a translation does not break the test.
    EXPECT_EQ(rows[0].title, Strings::text("Untitled", Lang::ar));
    EXPECT_TRUE(find(rows, "Switch to English"));
    EXPECT_TRUE(find(rows, Strings::text("Show the margin", Lang::ar)));
    EXPECT_TRUE(find(rows, Strings::text("Theme: %@", Lang::ar, {Strings::text("Paper", Lang::ar)})));
    // A query in the interface language finds the translated commands.
    EXPECT_EQ(commandTitles(rowsFor(Strings::text("Settings", Lang::ar))),
              QStringList{Strings::text("Settings", Lang::ar)});
}

TEST_F(PaletteResultRows, EveryRowRunsItsAction) {
    const Note note = addNote("Plan");
    Router& router = app->router();
    // Each row found by searching for its own title, run from the settings page.
    const auto run = [&](const QString& title, const Route& from = Route::settings()) {
        // Starting from a known route makes the change visible. "Settings" is run from home below,
        // because from the settings page the route would be right even if the row did nothing.
        router.go(from);
        const QList<Item> rows = rowsFor(title);
        const Item* item = find(rows, title);
        // A failed ASSERT inside a lambda leaves only the lambda, so the null item is never run,
        // but the lines after the call still execute.
        ASSERT_TRUE(item) << title.toStdString();
        item->run();
    };

    const struct {
        const char* title;
        Route route;
    } pages[] = {
        {"Plan", Route::note(note.id)},       {"Go to Home", Route::home()},
        {"Go to Library", Route::library()},  {"Go to Flashcards", Route::cards()},
        {"Study due cards", Route::review()}, {"Recently deleted", Route::trash()},
    };
    for (const auto& page : pages) {
        run(page.title);
        EXPECT_EQ(router.route(), page.route) << page.title;
    }
    run("Settings", Route::home());
    EXPECT_EQ(router.route(), Route::settings());
    run("Import notes…");
    // Importing is checked by the one entry it leaves in prompts, not by a route.
    EXPECT_EQ(prompts.size(), 1);

    run("New note");
    // "Plan" and the note just made.
    ASSERT_EQ(library->notes().size(), 2);
    // The row does not hand back the new note's id, so it is taken as the most recently edited of
    // the two.
    EXPECT_EQ(router.route(), Route::note(library->notes(Place::all(), {}, NoteSort::edited)[0].id));
    run("New folder");
    ASSERT_EQ(library->liveFolders().size(), 1);
    EXPECT_EQ(router.route(), Route::library(library->liveFolders()[0].id));

    // Each of these rows changes which titles exist. The language rows come last, since every
    // English title above would no longer be found in Arabic, and "Switch to English" is offered
    // only once the interface is Arabic.
    run("Hide the margin");
    EXPECT_TRUE(app->marginHidden());
    run("Theme: Dusk");
    EXPECT_EQ(app->themeChoice(), ThemeID::dusk);
    run(QString::fromUtf8("التبديل إلى العربية"));
    EXPECT_EQ(app->lang(), Lang::ar);
    run("Switch to English");
    EXPECT_EQ(app->lang(), Lang::en);
}

// ---- Snippets

TEST(PaletteSnippet, WindowAroundTheMatchInCharactersOfTheWrittenText) {
    // Longer than the 60 characters shown after a match, so the end of the window always cuts it.
    const QString tail = QString(200, 'z');
    const auto note = [](const QString& text, const QString& preview = "preview line") {
        Note n;
        n.searchText = text;
        n.preview = preview;
        return n;
    };
    // PaletteResults::snippet takes a query that is already folded, so this folds "MATCH" first.
    // The later tests pass "match" directly, which is its own folded form.
    const auto snippet = [](const Note& n, const QString& query) {
        return PaletteResults::snippet(n, PaletteResults::foldedQuery(query));
    };

    // At character 10: from the start, no ellipsis, 60 characters after the match.
    const QString early = QString(10, 'a') + "Match" + tail;
    EXPECT_EQ(snippet(note(early), "match"), early.left(10 + 5 + 60));
    // At character 100: "…" and the text from character 68.
    const QString late = QString(100, 'b') + "Match" + tail;
    EXPECT_EQ(snippet(note(late), "match"), QString::fromUtf8("…") + late.mid(68, 32 + 5 + 60));
    // At exactly 32, no cut.
    const QString edge = QString(32, 'c') + "Match";
    EXPECT_EQ(snippet(note(edge), "match"), edge);
    // Line breaks become spaces; the window ends with the text.
    EXPECT_EQ(snippet(note("one\ntwo match\nthree"), "MATCH"), "one two match three");
    // No match in the text (a title match), or an empty query: the first non-empty preview line.
    EXPECT_EQ(snippet(note("nothing here", "\n \nsecond"), "match"), " ");
    // The text does hold "match", but an empty query is never looked up in it, so the preview
    // decides.
    EXPECT_EQ(snippet(note("match", "\n\nline\nmore"), ""), "line");
    // With neither a match nor a preview line the snippet is empty, without an ellipsis.
    EXPECT_EQ(snippet(note("", ""), "x"), "");
}

TEST(PaletteSnippet, CountsCharactersNotCodeUnits) {
    Note n;
    // 40 emoji (two UTF-16 units each) and a decomposed é before the match: 41 characters.
    n.searchText = QString::fromUtf8("😀").repeated(40) + QString::fromUtf8("e\u0301") + "match";
    // The window starts at character 41 - 32 = 9, which leaves 31 emoji and the é before the
    // match. Counted in UTF-16 units the match stands at 82, and a window starting at 50 would
    // keep only 15 emoji.
    EXPECT_EQ(PaletteResults::snippet(n, "match"), QString::fromUtf8("…") +
                                                       QString::fromUtf8("😀").repeated(31) +
                                                       QString::fromUtf8("e\u0301match"));

    // Folding drops tatweel, so the place found in the folded text falls a character short in the written
    // one.
    n.searchText = QString(40, 'a') + QString::fromUtf8("ـ") + "match";
    // In the folded text the match is at 40, so the window starts at 40 - 32 = 8. In the written
    // text it is at 41, so 33 characters come before it: 32 letters and the tatweel.
    EXPECT_EQ(PaletteResults::snippet(n, "match"), QString::fromUtf8("…") + n.searchText.toString().mid(8));

    // A carriage return and line feed are one character; a mark after the match still counts with the
    // character it follows, so the window ends after it.
    n.searchText = QString(40, 'a').replace(10, 2, "\r\n") + "match" + QString(59, 'b') + "e\u0301z";
    // The 40 units before the match are 39 characters, so the window starts at character 7. The 33
    // units taken from there are 32 characters, and only the line feed of the pair becomes a
    // space. After the match, 59 letters and the é with its mark make 60, so the z is left out.
    EXPECT_EQ(PaletteResults::snippet(n, "match"),
              QString::fromUtf8("…") + n.searchText.toString().mid(7, 32 + 1).replace('\n', ' ') + "match" +
                  QString(59, 'b') + "e\u0301");
}

// The window ends 60 characters after the match: whatever stands at its end, and however long the text goes
// on after it, only what is in the window shows.
TEST(PaletteSnippet, EndsWhereTheCharactersEndHoweverLongTheText) {
    // One short of the 60 characters after the match, so each case below decides what takes the
    // last place.
    const QString bs59(59, 'b');
    // The last place goes to a plain letter, a letter with its mark, a line break pair, an emoji
    // of two units or a single é. Whatever takes it is shown whole, and the character after it is
    // not shown at all.
    const struct {
        QString text;
        QString snippet;
    } cases[] = {
        {"match" + bs59 + "b" + QString::fromUtf8("e\u0301"), "match" + bs59 + "b"},
        {"match" + bs59 + QString::fromUtf8("e\u0301"), "match" + bs59 + QString::fromUtf8("e\u0301")},
        {"match" + bs59 + "\r\nz", "match" + bs59 + "\r "},
        {"match" + bs59 + "b\r\n", "match" + bs59 + "b"},
        {"match" + bs59 + QString::fromUtf8("😀"), "match" + bs59 + QString::fromUtf8("😀")},
        {"match" + bs59 + QString::fromUtf8("é"), "match" + bs59 + QString::fromUtf8("é")},
    };
    // Each case runs with nothing after it, with 500 letters, and with 300 spaces that each carry
    // a mark. That last text begins with a space and not with a mark, so it cannot join the
    // character at the window's end.
    for (const auto& c : cases)
        for (const QString& more :
             {QString(), QString(500, 'y'), QString::fromUtf8(" \u0301").repeated(300)}) {
            Note n;
            n.searchText = c.text + more;
            SCOPED_TRACE(c.text.toStdString() + " + " + QString::number(more.size()).toStdString());
            EXPECT_EQ(PaletteResults::snippet(n, "match"), c.snippet);
        }
}

// ---- The overlay

class PaletteOverlayTest : public PaletteFixture {
protected:
    // Records the keys that reach the page under the palette.
    class Page : public QWidget {
    public:
        // Holds only the keys that the palette let through, in the order they came.
        QList<int> keys;

    protected:
        // Does not call the base class, so the event stays accepted and goes no further up than
        // the page.
        void keyPressEvent(QKeyEvent* event) override { keys.append(event->key()); }
    };

    void SetUp() override {
        PaletteFixture::SetUp();
        // The page is handed to Themed, and TearDown lets go of themed alone.
        page = new Page;
        themed = std::make_unique<Themed>(*app, page);
        themed->resize(1000, 720);
        themed->show();
        // The search field can only have the keyboard focus in an active window, and show() waits
        // for that focus.
        themed->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(themed.get()));
    }

    void TearDown() override {
        // The window was built on *app, so it has to go before the base class takes the app down.
        themed.reset();
        PaletteFixture::TearDown();
    }

    // Opens the palette in the app's state and then builds the overlay as a child of the page, so
    // keys it leaves alone travel on to the page. Returns once the search field has the focus. The
    // local made has nothing to do with the fixture's counter of the same name.
    PaletteOverlay* show() {
        app->setPaletteOpen(true);
        auto* made = qobject_cast<PaletteOverlay*>(makePaletteOverlay(*app, page));
        // ASSERT_TRUE returns without a value, which a function returning a pointer cannot do, so
        // it sits in a lambda. A failure is recorded and show() still returns the overlay.
        [&] { ASSERT_TRUE(QTest::qWaitFor([made] { return made->searchField()->hasFocus(); })); }();
        return made;
    }

    // A click on whatever is drawn at a point of the palette, passed up from there as a real click would be.
    static void click(PaletteOverlay* palette, const QPoint& at) {
        // childAt gives null where the palette has no child at that point, and then the palette
        // itself takes the click. The point is mapped, since the click is given in the coordinates
        // of the widget it goes to.
        QWidget* under = palette->childAt(at);
        if (!under) under = palette;
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(palette, at));
    }

    void type(PaletteOverlay* palette, const QString& text) {
        QTest::keyClicks(palette->searchField(), text);
    }
    // Keys go to the search field because it has the focus; arrows, Return and Escape must work
    // from there.
    void key(PaletteOverlay* palette, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(palette->searchField(), key, modifiers);
    }

    Page* page = nullptr;
    std::unique_ptr<Themed> themed;
};

TEST_F(PaletteOverlayTest, CoversItsParentWithThePanelAtTheTopCentreAndTakesTheFocus) {
    PaletteOverlay* palette = show();
    EXPECT_EQ(palette->geometry(), page->rect());
    // The panel is 640 wide and 96 below the top at any page width; a page 1000 wide puts it at x
    // = 180.
    EXPECT_EQ(palette->panel()->geometry(),
              QRect((page->width() - 640) / 2, 96, 640, palette->panel()->height()));
    EXPECT_EQ(palette->query(), "");
    EXPECT_EQ(palette->index(), 0);
    EXPECT_EQ(palette->results().size(), 14);

    // The palette has to follow its parent's new size, and the panel has to be centred again.
    themed->resize(1200, 800);
    EXPECT_EQ(palette->geometry(), page->rect());
    EXPECT_EQ(palette->panel()->x(), (page->width() - 640) / 2);
}

TEST_F(PaletteOverlayTest, ArrowsMoveTheSelectionWithinTheRowsAndOtherKeysPassOn) {
    addNote("One");
    PaletteOverlay* palette = show();
    // Up on the first row stays there; the selection does not wrap round to the last.
    key(palette, Qt::Key_Up);
    EXPECT_EQ(palette->index(), 0);
    // Twenty presses are more than the fourteen rows, so the selection must stop at the last one.
    for (int i = 0; i < 20; ++i)
        key(palette, Qt::Key_Down);
    EXPECT_EQ(palette->index(), palette->results().size() - 1);
    key(palette, Qt::Key_Up);
    EXPECT_EQ(palette->index(), palette->results().size() - 2);

    type(palette, "go");
    EXPECT_EQ(palette->index(), 0); // every change of the query selects the first row
    // The three "Go to" commands; the note "One" does not match.
    EXPECT_EQ(palette->results().size(), 3);
    key(palette, Qt::Key_Down);
    key(palette, Qt::Key_Down);
    key(palette, Qt::Key_Down);
    EXPECT_EQ(palette->index(), 2);

    key(palette, Qt::Key_F5);
    // F5 is the only key recorded, so the arrows and the typed letters were used up before they
    // reached the page.
    EXPECT_EQ(page->keys, QList<int>{Qt::Key_F5});
    EXPECT_TRUE(app->paletteOpen());
}

// The selected row scrolls fully into view with the list's padding around it, the last row included.
TEST_F(PaletteOverlayTest, TheSelectedRowComesIntoViewWithTheListsPadding) {
    for (int i = 0; i < 6; ++i)
        addNote(QStringLiteral("Note %1").arg(i), "with a line of text");
    PaletteOverlay* palette = show();
    auto* scroller = palette->panel()->findChild<QScrollArea*>();
    ASSERT_TRUE(scroller);
    QScrollBar* bar = scroller->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0); // more rows than the list shows
    for (qsizetype i = 1; i < palette->results().size(); ++i) {
        key(palette, Qt::Key_Down);
        const QRect row = palette->rowRect(i);
        const QRect list = scroller->viewport()->rect();
        // rowRect is in the palette's coordinates, so the visible part of the list is mapped into
        // them before the two are compared.
        const QRect shown(scroller->viewport()->mapTo(palette, list.topLeft()), list.size());
        EXPECT_TRUE(shown.contains(row.adjusted(0, -PaletteRows::padding, 0, PaletteRows::padding))) << i;
    }
    // Only the last row together with its padding reaches the very end, so the bar must stand
    // exactly at its maximum, and on the way back exactly at 0.
    EXPECT_EQ(bar->value(), bar->maximum());
    for (qsizetype i = palette->results().size() - 1; i > 0; --i)
        key(palette, Qt::Key_Up);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(PaletteOverlayTest, ReturnClosesThenRunsTheSelectedRow) {
    const Note note = addNote("Groceries", "milk and bread");
    PaletteOverlay* palette = show();
    type(palette, "bread");
    ASSERT_EQ(palette->results().size(), 1);
    // The word is found in the text and not in the title. It stands within the first 32
    // characters, so the snippet is the whole text.
    EXPECT_EQ(palette->results()[0].detail, "milk and bread");

    // Starts as true, so the check below fails if the route never changes. The handler reads the
    // state at the moment of the change, which tells closing first from running first.
    bool openWhenRun = true;
    QObject::connect(&app->router(), &Router::changed, [&] { openWhenRun = app->paletteOpen(); });
    key(palette, Qt::Key_Return);
    EXPECT_EQ(app->router().route(), Route::note(note.id));
    EXPECT_FALSE(openWhenRun);
    EXPECT_FALSE(app->paletteOpen());
    EXPECT_TRUE(palette->isClosed());

    key(palette, Qt::Key_Return); // closed: nothing more runs
    EXPECT_EQ(app->router().backStack().size(), 1);
}

TEST_F(PaletteOverlayTest, NothingFoundOffersANoteTitledWithTheQuery) {
    PaletteOverlay* palette = show();
    type(palette, "  zzz plan ");
    EXPECT_TRUE(palette->results().isEmpty());
    auto* button = palette->findChild<QAbstractButton*>();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    // The button quotes the query exactly as typed, spaces included, while the note made from it
    // below has them trimmed.
    EXPECT_EQ(button->text(), QString::fromUtf8("New note called “  zzz plan ”"));

    // Enter on the keypad is a different key code from Return and arrives with the keypad
    // modifier; both must work.
    key(palette, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_EQ(library->notes().size(), 1);
    EXPECT_EQ(library->notes()[0].title, "zzz plan");
    EXPECT_EQ(app->router().route(), Route::note(library->notes()[0].id));
    EXPECT_FALSE(app->paletteOpen());
}

TEST_F(PaletteOverlayTest, TheCreateButtonMakesTheNoteToo) {
    PaletteOverlay* palette = show();
    type(palette, "qqq");
    auto* button = palette->findChild<QAbstractButton*>();
    // A click has to end as Enter does, with one note titled with the query and the palette
    // closed.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(library->notes().size(), 1);
    EXPECT_EQ(library->notes()[0].title, "qqq");
    EXPECT_FALSE(app->paletteOpen());
}

TEST_F(PaletteOverlayTest, EscapeAndClicksOutsideThePanelClose) {
    PaletteOverlay* palette = show();
    key(palette, Qt::Key_Escape);
    EXPECT_FALSE(app->paletteOpen());
    // Escape is used up by the palette and must not act on the page as well.
    EXPECT_TRUE(page->keys.isEmpty());
    // Closing leaves the object in place, so it is deleted before a second overlay is built on the
    // same page.
    delete palette;

    palette = show();
    click(palette, palette->panel()->geometry().topLeft() + QPoint(5, 5)); // the panel itself
    EXPECT_TRUE(app->paletteOpen());
    // Near the bottom left corner, well away from the panel at the top centre.
    click(palette, QPoint(10, palette->height() - 10));
    EXPECT_FALSE(app->paletteOpen());
}

TEST_F(PaletteOverlayTest, PointerSelectsRowsAndAClickOpensOne) {
    PaletteOverlay* palette = show();
    // The move goes to the window, so the row's centre is mapped through global coordinates. The
    // selection follows through the event loop, hence the wait.
    QTest::mouseMove(themed.get(), themed->mapFromGlobal(palette->mapToGlobal(palette->rowRect(2).center())));
    EXPECT_TRUE(QTest::qWaitFor([&] { return palette->index() == 2; }));
    click(palette, palette->rowRect(3).center());
    EXPECT_EQ(palette->index(), 3);
    EXPECT_EQ(app->router().route(), Route::library()); // the fourth row: Go to Library
    EXPECT_FALSE(app->paletteOpen());
}

TEST_F(PaletteOverlayTest, RowsFollowTheLibraryButNotEveryStateChange) {
    // Each note is newer than the one before, so the rows are C, B, A and two presses of Down
    // select A at index 2.
    const Note a = addNote("Plan A"), b = addNote("Plan B"), c = addNote("Plan C");
    PaletteOverlay* palette = show();
    type(palette, "plan");
    key(palette, Qt::Key_Down);
    key(palette, Qt::Key_Down);
    // The address of the rows' data shows whether the list was rebuilt: a toast or a repeated open
    // flag must leave it the same.
    const auto* before = palette->results().constData();
    app->toast("Saved");
    app->setPaletteOpen(true);
    EXPECT_EQ(palette->results().constData(), before);
    EXPECT_EQ(palette->query(), "plan");

    // The list shrinks under the selection: nothing is highlighted, Return runs the last row.
    library->setDeleted(c.id, 1);
    library->setDeleted(b.id, 1);
    ASSERT_EQ(palette->results().size(), 1);
    // The index stays at 2 though only one row is left. Return must bring it back into range
    // before it reads a row, and so runs "Plan A".
    EXPECT_EQ(palette->index(), 2);
    key(palette, Qt::Key_Return);
    EXPECT_EQ(app->router().route(), Route::note(a.id));
}
