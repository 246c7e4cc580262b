// The library's mirrors, reload and hook, its note and folder queries, and its note and folder operations.
#include "LibraryFixture.h"

#include "Codec.h"
#include "Fold.h"

#include <QDir>
#include <QRandomGenerator>
#include <QSignalSpy>

namespace {
// 24 × 60 × 60 × 1000, in milliseconds like the times the tests pass in, so it can be added to
// them directly: start + 30 * day is a moment thirty days after start.
constexpr double day = 86'400'000;

// Builds a row by hand, to be put straight into the store the way a sync would, without going
// through the library's own operations. The rank "V" is the one newNote gives the first note of an
// empty folder.
Note storedNote(const QString& id, const QString& title, double updatedAt) {
    Note note;
    note.id = id;
    note.title = title;
    note.rank = QStringLiteral("V");
    note.createdAt = updatedAt;
    note.updatedAt = updatedAt;
    return note;
}

} // namespace

using LibraryMirrors = LibraryFixture;

// The version starts at 1 and opening the library does not count as a write.
// UnknownIdsWriteNothing relies on both when it compares with fixed numbers.
TEST_F(LibraryMirrors, FreshLibraryIsEmptyAtVersionOne) {
    EXPECT_TRUE(library->folders().isEmpty());
    EXPECT_TRUE(library->notes().isEmpty());
    EXPECT_TRUE(library->decks().isEmpty());
    EXPECT_TRUE(library->cards().isEmpty());
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_EQ(library->version(), 1);
    EXPECT_EQ(hooks, 0);
}

// The flag given to reload decides whether the hook runs: true stands for a local write, false for
// rows that came from elsewhere. The version goes up either way: 1 to 2 by the first reload, 3 by
// newNote, 4 by the last reload.
TEST_F(LibraryMirrors, HookRunsOnlyForLocalReloadsAfterTheMirrorsAreNew) {
    Note seen;
    qint64 versionSeen = 0;
    // This callback takes the place of the one the fixture counts with, so it has to raise hooks
    // itself. It reads the version and the first note while it runs, which is how the test learns
    // that both were already new at that moment, and not just after newNote returned.
    library->setAfterWrite([&] {
        ++hooks;
        versionSeen = library->version();
        if (!library->notes().isEmpty()) seen = library->notes().first();
    });
    library->reload(false);
    EXPECT_EQ(hooks, 0);
    EXPECT_EQ(library->version(), 2);

    const Note made = *library->newNote(std::nullopt, QStringLiteral("Plan"));
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(versionSeen, 3);
    // Had the hook run before the mirror was refreshed, the list would still have been empty and
    // seen would have stayed a blank note.
    EXPECT_EQ(seen, made);

    library->reload(true);
    EXPECT_EQ(hooks, 2);
    EXPECT_EQ(library->version(), 4);
}

TEST_F(LibraryMirrors, UnchangedReloadBumpsVersionButAnnouncesNoMirror) {
    library->newNote(std::nullopt, QStringLiteral("a"));
    // The spies are attached after the note is made, so they count only what the reload announces.
    QSignalSpy notes(library.get(), &Library::notesChanged);
    QSignalSpy version(library.get(), &Library::versionChanged);
    library->reload(true);
    EXPECT_EQ(notes.count(), 0);
    EXPECT_EQ(version.count(), 1);
}

// One new note touches only the notes mirror, so whoever listens to folders or cards is not woken
// for it.
TEST_F(LibraryMirrors, WriteAnnouncesOnlyTheMirrorsItChanged) {
    QSignalSpy folders(library.get(), &Library::foldersChanged);
    QSignalSpy notes(library.get(), &Library::notesChanged);
    QSignalSpy cards(library.get(), &Library::cardsChanged);
    library->newNote(std::nullopt, QStringLiteral("a"));
    EXPECT_EQ(notes.count(), 1);
    EXPECT_EQ(folders.count(), 0);
    EXPECT_EQ(cards.count(), 0);
}

TEST_F(LibraryMirrors, ReloadPicksUpWhatASyncWrote) {
    const Note a = *library->newNote(std::nullopt, QStringLiteral("a"));
    const Note b = *library->newNote(std::nullopt, QStringLiteral("b"));
    const Note c = *library->newNote(std::nullopt, QStringLiteral("c"));
    const Folder f = *library->newFolder(QStringLiteral("f"), std::nullopt);
    // Spies and the hook count are taken after the setup writes, so the numbers below belong to
    // the single reload(false).
    QSignalSpy notes(library.get(), &Library::notesChanged);
    QSignalSpy folders(library.get(), &Library::foldersChanged);
    const int hooksBefore = hooks;

    // The server changed b, deleted a, added d and wrote a row no reader understands.
    Note changed = b;
    changed.title = QStringLiteral("b from the server");
    // Writing to the store goes around the library: until the reload, its mirrors still show the
    // old b, the dropped a and no d.
    store->put(changed, QStringLiteral("owner"), 3, false);
    store->drop(QStringLiteral("note"), a.id);
    store->put(storedNote(QStringLiteral("d"), QStringLiteral("d"), start), std::nullopt, std::nullopt,
               false);
    library->reload(false);

    EXPECT_EQ(hooks, hooksBefore);
    // Three rows differ (one changed, one gone, one new), yet the mirror is announced once per
    // reload and not once per row.
    EXPECT_EQ(notes.count(), 1);
    EXPECT_EQ(folders.count(), 0);
    EXPECT_EQ(titles(library->notes()), (QStringList{"b from the server", "c", "d"}));
    EXPECT_EQ(library->folder(f.id)->name, QStringLiteral("f"));
    // The untouched note must come through equal in every compared field, not merely be present.
    EXPECT_EQ(library->note(c.id), c);
    expectMirrorsMatchStore();
}

// Each step compares the mirrors with the store again, so a row that was changed or removed must
// leave the others in the order the store gives them. Emptying the trash takes b and leaves only
// a.
TEST_F(LibraryMirrors, RowsReadBackInPlaceKeepTheStoreOrder) {
    const Note a = *library->newNote(std::nullopt, QStringLiteral("a"));
    const Note b = *library->newNote(std::nullopt, QStringLiteral("b"));
    library->togglePin(a.id);
    library->setDeleted(b.id, start);
    expectMirrorsMatchStore();
    library->emptyTrash();
    expectMirrorsMatchStore();
    EXPECT_EQ(titles(library->notes()), QStringList{"a"});
}

// Every operation that takes an id must do nothing when no row has it: no reload, no hook, no
// outbox entry. Those with a result report it as well, grade with nothing and makeCards with 0.
TEST_F(LibraryMirrors, UnknownIdsWriteNothing) {
    const QString unknown = QStringLiteral("no-such-id");
    const std::function<void()> operations[] = {
        [&] { library->save(unknown, QStringLiteral("t"), doc({"x"})); },
        [&] { library->setDeleted(unknown, start); },
        [&] { library->restoreNote(unknown); },
        [&] { library->togglePin(unknown); },
        [&] { library->renameFolder(unknown, QStringLiteral("n")); },
        [&] { library->trash(unknown); },
        [&] { library->renameDeck(unknown, QStringLiteral("n")); },
        [&] { library->setNewPerDay(unknown, 5); },
        [&] { library->setDeckDeleted(unknown, start); },
        [&] { library->edit(unknown, QStringLiteral("f"), QStringLiteral("b")); },
        [&] { library->deleteCard(unknown); },
        [&] { library->restoreCard(unknown); },
        [&] { EXPECT_FALSE(library->grade(unknown, Grade::good, 1000)); },
        [&] { EXPECT_EQ(library->makeCards(unknown), 0); },
    };
    // The checks follow each operation because the counts add up: after one stray write the
    // version stays above 1 and every later round fails too, so the first failing round is the one
    // to look at.
    for (const auto& operation : operations) {
        operation();
        EXPECT_EQ(library->version(), 1);
        EXPECT_EQ(hooks, 0);
        EXPECT_TRUE(queued().isEmpty());
    }
}

// The signal follows changes of the set, not saves. The first save adds the id (1), the second
// finds it there already (still 1), the first takeEdited empties the set (2), and the second finds
// it empty and says nothing (still 2).
TEST_F(LibraryMirrors, EditedSetHoldsEachSavedNoteOnce) {
    const Note n = *library->newNote(std::nullopt, QString());
    QSignalSpy edited(library.get(), &Library::editedChanged);
    library->save(n.id, QStringLiteral("one"), doc({"a"}));
    library->save(n.id, QStringLiteral("two"), doc({"b"}));
    EXPECT_EQ(edited.count(), 1);
    EXPECT_EQ(library->takeEdited(), QSet<QString>{n.id});
    EXPECT_TRUE(library->takeEdited().isEmpty());
    EXPECT_EQ(edited.count(), 2);
}

// Three cases: VELNA_DATA names a folder, VELNA_DATA is set but empty, and VELNA_DATA is unset,
// where XDG_DATA_HOME decides. The environment belongs to the whole process, so the old values are
// read first and put back at the end for the tests that follow.
TEST(LibraryDefaultURL, DataFolderRule) {
    QTemporaryDir data;
    const QByteArray oldData = qgetenv("VELNA_DATA");
    // Empty and unset lead to different folders, and qgetenv returns an empty array for both, so
    // whether the variable existed has to be kept separately.
    const bool hadData = qEnvironmentVariableIsSet("VELNA_DATA");
    const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");

    qputenv("VELNA_DATA", QFile::encodeName(data.path()));
    EXPECT_EQ(Library::defaultURL().toLocalFile(), QDir(data.path()).filePath("library.sqlite"));

    // Set but empty means the current folder, not the fallback used when the variable is missing.
    qputenv("VELNA_DATA", QByteArray());
    EXPECT_EQ(Library::defaultURL().toLocalFile(), QDir::current().absoluteFilePath("library.sqlite"));

    qunsetenv("VELNA_DATA");
    // Only this fallback adds a Velna folder of its own; with VELNA_DATA the database lies
    // directly in the named folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    EXPECT_EQ(Library::defaultURL().toLocalFile(), QDir(data.path()).filePath("Velna/library.sqlite"));

    // If the variable was not there before, nothing is left to do, since the unset above already
    // restored that state.
    if (hadData) qputenv("VELNA_DATA", oldData);
    if (oldXdg.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", oldXdg);
}

// ---- Queries.

using LibraryQueries = LibraryFixture;

// Only a note's own folder decides whether it is listed under all. The note in inner stays
// although the folder above inner is trashed, and so does the one whose folder does not exist. The
// note directly in gone disappears from all, but is still found by asking for that folder, and it
// does not show up in the trash.
TEST_F(LibraryQueries, PlacesFollowTheNotesOwnFolder) {
    const Folder gone = *library->newFolder(QStringLiteral("gone"), std::nullopt);
    const Folder inner = *library->newFolder(QStringLiteral("inner"), gone.id);
    const Folder kept = *library->newFolder(QStringLiteral("kept"), std::nullopt);
    const Note inGone = *library->newNote(gone.id, QStringLiteral("in gone"));
    const Note inInner = *library->newNote(inner.id, QStringLiteral("in inner"));
    const Note deleted = *library->newNote(kept.id, QStringLiteral("deleted"));
    const Note orphan = *library->newNote(QStringLiteral("missing-folder"), QStringLiteral("orphan"));
    library->trash(gone.id);
    library->setDeleted(deleted.id, start);

    // Sets are compared because this test is about which notes a place holds, not about their
    // order.
    const auto ids = [](const QList<Note>& notes) {
        QSet<QString> out;
        for (const Note& n : notes)
            out.insert(n.id);
        return out;
    };
    EXPECT_EQ(ids(library->notes(Place::all(), {}, NoteSort::edited)),
              (QSet<QString>{inInner.id, orphan.id}));
    EXPECT_EQ(ids(library->notes(Place::trash(), {}, NoteSort::edited)), QSet<QString>{deleted.id});
    EXPECT_EQ(ids(library->notes(Place::folder(gone.id), {}, NoteSort::edited)), QSet<QString>{inGone.id});
    EXPECT_TRUE(library->notes(Place::folder(kept.id), {}, NoteSort::edited).isEmpty());
    // Trashing a folder leaves its notes' rows as they were.
    EXPECT_FALSE(library->note(inGone.id)->deletedAt);
}

TEST_F(LibraryQueries, SearchFoldsBothSides) {
    struct Case {
        const char* title;
        const char* search;
        const char* query;
        bool found;
    };
    // Each row gives title, body text, query and whether the note must be found. Some folds lose a
    // difference on purpose: パン is found by ハン because the sound mark is dropped, and Straße by
    // strasse because ß becomes ss. A query that folds to nothing, such as spaces or a bare
    // tatweel, filters nothing out and finds the note.
    const Case cases[] = {
        {"été", "", "Éte", true},
        {"ETE", "", "été", true},
        {"اختبار", "", "أختبار", true},
        {"أحمد", "", "احمد", true},
        {"إسلام", "", "اسلام", true},
        {"آمال", "", "امال", true},
        {"مدرسة", "", "مدرسه", true},
        {"على", "", "علي", true},
        {"مَدْرَسَةٌ", "", "مدرسه", true},
        {"كتـــاب", "", "كتاب", true},
        {"ＡＢＣ", "", "abc", true},
        {"パン", "", "ﾊﾟﾝ", true},
        {"ﾊﾟﾝ", "", "パン", true},
        {"パン", "", "ハン", true},
        {"ガギ", "", "ｶｷ", true},
        {"Straße", "", "strasse", true},
        {"title", "the body says Zürich", "zurich", true},
        {"title", "the body", "  BODY \n", true},
        {"title", "the body", "zurich", false},
        {"anything", "", "   ", true},
        {"anything", "", "ـــ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const Note n = *library->newNote(std::nullopt, QString::fromUtf8(c.title));
        // newNote takes only a title, so the body's search text is put into the store directly,
        // and the reload brings it into the mirror that the query reads.
        if (*c.search) {
            Note changed = *library->note(n.id);
            changed.searchText = QString::fromUtf8(c.search);
            store->put(changed, std::nullopt, std::nullopt, false);
            library->reload(false);
        }
        const auto found = library->notes(Place::all(), QString::fromUtf8(c.query), NoteSort::edited);
        // The library holds just this one note, so any size other than 1 here means that it was
        // not found.
        EXPECT_EQ(found.size() == 1, c.found);
        // The note is removed for good before the next round; left behind, it could match a later
        // query and spoil the count of 1.
        library->setDeleted(n.id, start);
        library->emptyTrash();
    }
}

TEST_F(LibraryQueries, AQueryHoldingHalfACharacterFindsWhatHoldsThatHalf) {
    // Texts are stored whole (a half left alone becomes U+FFFD), but a query may hold half of a character.
    const QString smile = QString::fromUtf8("😀");
    const Note whole = *library->newNote(std::nullopt, QStringLiteral("cd") + smile);
    // These two notes hold what a lone half commonly turns into when text is converted: U+FFFD or
    // a question mark. If the query were converted that way before the search, it would find one
    // of them in place of the note with the emoji.
    const Note replaced = *library->newNote(std::nullopt, QStringLiteral("ab") + QChar(0xFFFD));
    const Note asked = *library->newNote(std::nullopt, QStringLiteral("what?"));
    const auto found = [&](const QString& query) {
        const QStringList listed = ids(library->notes(Place::all(), query, NoteSort::edited));
        return QSet<QString>(listed.begin(), listed.end());
    };
    EXPECT_EQ(found(smile.left(1)), QSet<QString>{whole.id});
    // The match may begin in whole characters and end inside one: "d" followed by the first half
    // of the pair stands in "cd😀".
    EXPECT_EQ(found(QStringLiteral("d") + smile.left(1)), QSet<QString>{whole.id});
    EXPECT_EQ(found(smile.right(1)), QSet<QString>{whole.id});
    EXPECT_EQ(found(smile), QSet<QString>{whole.id});
    EXPECT_EQ(found(QString(QChar(0xFFFD))), QSet<QString>{replaced.id});
    EXPECT_EQ(found(QStringLiteral("?")), QSet<QString>{asked.id});
}

// Fold::slow, which folds the text as a whole, is the reference, and Library::fold must give the
// same result for every input. The fixed texts hold the awkward cases, such as marks out of
// canonical order (U+0308 before U+0323), characters that grow when folded, and characters beyond
// U+FFFF.
TEST_F(LibraryQueries, FoldAgreesWithTheWholeTextFolding) {
    const char* texts[] = {
        "Plain ascii",
        "Ünïcödé ÀÉÎÕÜ ǅ ﬃ ẞ İstanbul ΣΊΣΥΦΟΣ",
        "e\u0301 a\u0308\u0323 q\u0323\u0307",
        "カタカナ ガギ ﾊﾟﾝ ＡＢＣ１２３　",
        "한국어 텍스트",
        "مَدْرَسَةٌ إِلى آمال ـ أحمد ى ة",
        "emoji 😀 math 𝐀𝐁 deseret 𐐀",
        "\u0F71\u0F72 \U0001D165\U0001D16E",
    };
    for (const char* t : texts) {
        const QString text = QString::fromUtf8(t);
        EXPECT_EQ(Library::fold(text), Fold::slow(text)) << t;
    }
    // Random mixtures of many scripts, marks and widths, folded character by character and as a whole.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x20, 0x7E},     {0xA0, 0x24F},      {0x300, 0x36F},     {0x370, 0x3FF},     {0x400, 0x4FF},
        {0x591, 0x5F4},   {0x600, 0x6FF},     {0x900, 0x97F},     {0xE00, 0xE7F},     {0xF00, 0xFD4},
        {0x1100, 0x11FF}, {0x1E00, 0x1FFF},   {0x3000, 0x30FF},   {0xAC00, 0xD7A3},   {0xFB00, 0xFDFF},
        {0xFE70, 0xFFEE}, {0x1D100, 0x1D1E8}, {0x1D400, 0x1D7FF}, {0x1F300, 0x1F64F},
    };
    // The seed is fixed, so a failing mixture comes up again on the next run.
    QRandomGenerator random(41);
    for (int n = 0; n < 3000; ++n) {
        QString text;
        for (int k = 1 + random.bounded(12); k > 0; --k) {
            const auto& [low, high] = ranges[random.bounded(int(std::size(ranges)))];
            // bounded leaves out its upper limit, so the + 1 lets the last character of a range be
            // drawn: 0x20 to 0x7E gives bounded(95), an offset of 0 to 94. No range touches the
            // surrogates, so every drawn value is a whole character.
            const char32_t c = low + char32_t(random.bounded(int(high - low + 1)));
            text += QString::fromUcs4(&c, 1);
        }
        ASSERT_EQ(Library::fold(text), Fold::slow(text)) << text.toStdString();
    }
}

// The clock moves on by a second between notes, so that no two share a time and each expected
// order is the only possible one.
TEST_F(LibraryQueries, SortOrders) {
    const Note n10 = *library->newNote(std::nullopt, QStringLiteral("Note 10"));
    clock += 1000;
    const Note n2 = *library->newNote(std::nullopt, QStringLiteral("note 2"));
    clock += 1000;
    const Note older = *library->newNote(std::nullopt, QStringLiteral("Same"));
    clock += 1000;
    const Note newer = *library->newNote(std::nullopt, QStringLiteral("Same"));
    clock += 1000;
    const Note pinned = *library->newNote(std::nullopt, QStringLiteral("Zed"));
    // Zed is last by title, so only the pin can bring it to the front of the title order below.
    library->togglePin(pinned.id);

    // Titles compare without regard to case and with numbers by value, so "note 2" comes before
    // "Note 10". The two equal titles are told apart by time, the newer first.
    EXPECT_EQ(titles(library->notes(Place::all(), {}, NoteSort::title)),
              (QStringList{"Zed", "note 2", "Note 10", "Same", "Same"}));
    const auto byTitle = library->notes(Place::all(), {}, NoteSort::title);
    EXPECT_EQ(byTitle[3].id, newer.id);
    EXPECT_EQ(byTitle[4].id, older.id);
    EXPECT_EQ(titles(library->notes(Place::all(), {}, NoteSort::edited)),
              (QStringList{"Zed", "Same", "Same", "note 2", "Note 10"}));
    // Each new note goes first in the user's own order.
    EXPECT_EQ(titles(library->notes(Place::all(), {}, NoteSort::yours)),
              (QStringList{"Zed", "Same", "Same", "note 2", "Note 10"}));

    // Equal ranks: the newest first.
    Note a = *library->note(n10.id);
    Note b = *library->note(n2.id);
    // With equal ranks the order falls back on time: n2 was made a second after n10 and must stand
    // directly before it.
    a.rank = b.rank = QStringLiteral("M");
    store->put(a, std::nullopt, std::nullopt, false);
    store->put(b, std::nullopt, std::nullopt, false);
    library->reload(false);
    const auto all = titles(library->notes(Place::all(), {}, NoteSort::yours));
    EXPECT_EQ(all.indexOf("note 2") + 1, all.indexOf("Note 10"));

    // In the trash a pin gives no precedence.
    library->setDeleted(pinned.id, start);
    clock += 1000;
    // n2 goes into the trash later than the pinned note, so it must be listed first even though
    // the other one is pinned.
    library->setDeleted(n2.id, clock);
    EXPECT_EQ(titles(library->notes(Place::trash(), {}, NoteSort::edited)), (QStringList{"note 2", "Zed"}));
}

// The same query is asked before and after a save, so a list kept from the first call must not be
// handed out again. The save also moves the match from the title to the body.
TEST_F(LibraryQueries, ListsFollowWrites) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("alpha"));
    EXPECT_EQ(library->notes(Place::all(), QStringLiteral("alp"), NoteSort::edited).size(), 1);
    library->save(n.id, QStringLiteral("beta"), doc({"gamma"}));
    EXPECT_TRUE(library->notes(Place::all(), QStringLiteral("alp"), NoteSort::edited).isEmpty());
    EXPECT_EQ(library->notes(Place::all(), QStringLiteral("GAMMA"), NoteSort::edited).size(), 1);
    library->togglePin(n.id);
    EXPECT_TRUE(library->notes(Place::all(), {}, NoteSort::edited).first().pinned);
}

TEST_F(LibraryQueries, FolderTreeAndPaths) {
    QList<Folder> chain;
    std::optional<QString> parent;
    // Each folder goes inside the one before it, giving a single chain from "0" at depth 0 to "13"
    // at depth 13.
    for (int i = 0; i < 14; ++i) {
        chain.append(*library->newFolder(QString::number(i), parent));
        parent = chain.last().id;
    }
    const auto tree = library->folderTree();
    // The tree goes down to depth 12 and leaves out the fourteenth folder, while path still
    // returns all 14 steps for it.
    ASSERT_EQ(tree.size(), 13);
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(tree[i].depth, i);
    EXPECT_EQ(library->path(chain[13].id).size(), 14);

    const Folder a = *library->newFolder(QStringLiteral("a"), std::nullopt);
    const Folder b = *library->newFolder(QStringLiteral("b"), std::nullopt);
    const Folder child = *library->newFolder(QStringLiteral("child"), a.id);
    EXPECT_EQ(library->children(std::nullopt).size(), 3); // 0, a, b in rank order
    EXPECT_EQ(library->children(std::nullopt)[2].id, b.id);
    library->trash(a.id);
    // Asking for the children of a trashed folder still gives them; only the tree moves the child
    // to the top.
    EXPECT_EQ(library->children(a.id), QList<Folder>{*library->folder(child.id)});
    // 13 of the chain, b, and a's child, which stands at the top now that a is gone.
    EXPECT_EQ(library->folderTree().size(), 15);

    // A parent that is missing, and parents that loop.
    Folder lone = *library->folder(b.id);
    lone.parentId = QStringLiteral("missing");
    Folder x = *library->folder(child.id);
    x.parentId = a.id;
    // The child already lies in a, so giving a the child as its parent closes a loop of two.
    Folder y = *library->folder(a.id);
    y.parentId = child.id;
    store->put(lone, std::nullopt, false);
    store->put(x, std::nullopt, false);
    store->put(y, std::nullopt, false);
    library->reload(false);
    // A parent that does not exist ends the path, leaving the folder itself.
    EXPECT_EQ(library->path(b.id).size(), 1);
    // The walk up is limited by its length, not by noticing a repeat: child and a alternate until
    // 16 entries are reached. Without that limit it would never end.
    EXPECT_EQ(library->path(child.id).size(), 16);
    EXPECT_FALSE(library->folder(std::nullopt));
    EXPECT_FALSE(library->note(std::nullopt));
}

// A note that was never saved has no body in the store, and native must then give the same as
// converting its title with no body. After a save, the native form has to convert back to the same
// body.
TEST_F(LibraryQueries, NativeOfANoteWithoutBody) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("Plan"));
    EXPECT_EQ(library->native(n.id), Codec::noteToNative(QStringLiteral("Plan"), std::nullopt));
    library->save(n.id, QStringLiteral("Plan"), doc({"b"}));
    EXPECT_EQ(Codec::nativeToNote(library->native(n.id)).body.text(), doc({"b"}).text());
}

// ---- Note and folder operations.

using LibraryNotes = LibraryFixture;

TEST_F(LibraryNotes, NewNotesGoFirstAndNewFoldersLast) {
    const Folder folder = *library->newFolder(QStringLiteral("f"), std::nullopt);
    const Note first = *library->newNote(folder.id, QStringLiteral("first"));
    const Note second = *library->newNote(folder.id, QStringLiteral("second"));
    // Ranks are compared as strings, the smaller one first, so a new note gets a rank below its
    // siblings and a new folder one above them.
    EXPECT_LT(second.rank, first.rank);
    const Folder later = *library->newFolder(QStringLiteral("g"), std::nullopt);
    EXPECT_GT(later.rank, folder.rank);

    // Only soft-deleted siblings: placed as in an empty folder.
    library->setDeleted(first.id, start);
    library->setDeleted(second.id, start);
    EXPECT_EQ(library->newNote(folder.id, QStringLiteral("third"))->rank, QStringLiteral("V"));
    expectMirrorsMatchStore();
}

TEST_F(LibraryNotes, SaveWritesOnlyWhatChanged) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("Plan"));
    // Clears the outbox entry left by newNote, so that queued shows only what the save adds.
    settle();
    library->save(n.id, QStringLiteral("Plan"), doc({"Hello  world", "", "again"}));
    EXPECT_EQ(queued(), (QStringList{"content", "note"}));
    const Note saved = *library->note(n.id);
    // The preview collapses the double space, drops the empty paragraph and puts each remaining
    // one on its own line. The search text joins them with spaces, and the three words are Hello,
    // world and again.
    EXPECT_EQ(saved.preview, QStringLiteral("Hello world\nagain"));
    EXPECT_EQ(saved.searchText, QStringLiteral("Hello world again"));
    EXPECT_EQ(saved.wordCount, 3);
    expectMirrorsMatchStore();

    settle();
    // The first save marked the note as edited; without taking it out here, the check for an empty
    // set below could not pass.
    library->takeEdited();
    const qint64 version = library->version();
    const int hooksBefore = hooks;
    library->save(n.id, QStringLiteral("Plan"), doc({"Hello  world", "", "again"}));
    EXPECT_EQ(library->version(), version);
    EXPECT_EQ(hooks, hooksBefore);
    EXPECT_TRUE(library->edited().isEmpty());
    EXPECT_TRUE(queued().isEmpty());

    // Moves the time on, so that updatedAt can equal the clock only if this save stamped it. A new
    // title with the same body is enough to queue the content again, along with the note.
    clock += 1000;
    library->save(n.id, QStringLiteral("Plan B"), doc({"Hello  world", "", "again"}));
    EXPECT_EQ(queued(), (QStringList{"content", "note"}));
    EXPECT_EQ(library->edited(), QSet<QString>{n.id});
    EXPECT_EQ(library->note(n.id)->updatedAt, clock);
}

// Another client may write the same text in a different JSON shape. Saving what the editor makes
// of it must not count as a change, or merely opening and closing such a note would queue a write.
TEST_F(LibraryNotes, SaveOfAnotherClientsShapeUnchangedWritesNothing) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("T"));
    // Two neighbouring text nodes: the editor joins them into one.
    const QString shape = QStringLiteral(
        R"({"type":"doc","content":[{"type":"paragraph","content":[{"type":"text","text":"a"},{"type":"text","text":"b"}]}]})");
    store->adopt(n.id, shape, 4);
    settle();
    const JSON canonical = Codec::fromDelta(Codec::toDelta(*JSON::parse(shape)));
    // Guards the test itself: if both forms were the same text, a plain comparison would pass and
    // the case would prove nothing.
    ASSERT_NE(canonical.text(), shape);
    library->save(n.id, QStringLiteral("T"), canonical);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(LibraryNotes, OutboxEntriesOfEachOperation) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("n"));
    EXPECT_EQ(queued(), QStringList{"note"});
    // The cases share one note and one folder and depend on their order: the note is deleted
    // before it is restored, and the folder is made before it is renamed and trashed.
    const std::pair<std::function<void()>, QStringList> cases[] = {
        {[&] { library->togglePin(n.id); }, {"note"}},
        {[&] { library->setDeleted(n.id, start); }, {"note"}},
        {[&] { library->restoreNote(n.id); }, {"note"}},
        {[&] { library->newFolder(QStringLiteral("f"), std::nullopt); }, {"folder"}},
        {[&] { library->renameFolder(library->folders().first().id, QStringLiteral("g")); }, {"folder"}},
        {[&] { library->trash(library->folders().first().id); }, {"folder"}},
        {[&] {
             library->setDeleted(n.id, start);
             // Drops the entry made by setDeleted, so that only the purge is left to compare.
             settle();
             library->emptyTrash();
         },
         {"purgeNote"}},
    };
    for (const auto& [operation, expected] : cases) {
        settle();
        const int hooksBefore = hooks;
        operation();
        EXPECT_EQ(queued(), expected);
        // Greater than, not exactly one more, because the last case writes twice: once to delete
        // the note and once to empty the trash.
        EXPECT_GT(hooks, hooksBefore);
        expectMirrorsMatchStore();
    }
}

// The name is trimmed before it is compared, so "  Work \n" equals "Work" and writes nothing. A
// name of spaces only trims to an empty one, which is accepted and written like any other.
TEST_F(LibraryNotes, RenameTrimsAndSkipsTheSameName) {
    const Folder f = *library->newFolder(QStringLiteral("Work"), std::nullopt);
    settle();
    library->renameFolder(f.id, QStringLiteral("  Work \n"));
    EXPECT_TRUE(queued().isEmpty());
    library->renameFolder(f.id, QStringLiteral("   "));
    EXPECT_EQ(library->folder(f.id)->name, QString());
    EXPECT_EQ(queued(), QStringList{"folder"});
}

TEST_F(LibraryNotes, TrashSweepKeepsThirtyDaysToTheMillisecond) {
    const Note boundary = *library->newNote(std::nullopt, QStringLiteral("boundary"));
    const Note old = *library->newNote(std::nullopt, QStringLiteral("old"));
    const Note live = *library->newNote(std::nullopt, QStringLiteral("live"));
    library->setDeleted(boundary.id, start);
    library->setDeleted(old.id, start - 1);
    // At this moment boundary has been in the trash for exactly thirty days and is kept; old was
    // deleted one millisecond earlier, is past the limit and is purged. The live note has no
    // deletion time and is left alone.
    clock = start + 30 * day;
    settle();
    const int hooksBefore = hooks;
    library->sweepTrash();
    EXPECT_EQ(queued(), QStringList{"purgeNote"});
    EXPECT_FALSE(library->note(old.id));
    EXPECT_TRUE(library->note(boundary.id));
    EXPECT_TRUE(library->note(live.id));
    EXPECT_EQ(hooks, hooksBefore + 1);
    expectMirrorsMatchStore();

    const qint64 version = library->version();
    // A sweep that finds nothing to purge does not reload, so neither the version nor the hook
    // count moves.
    library->sweepTrash();
    EXPECT_EQ(library->version(), version);
    EXPECT_EQ(hooks, hooksBefore + 1);
}

// Unlike the sweep, emptying the trash counts as a local write even when there is nothing in it:
// the version goes up by one and the hook runs once.
TEST_F(LibraryNotes, EmptyTrashReloadsEvenWhenEmpty) {
    const qint64 version = library->version();
    library->emptyTrash();
    EXPECT_EQ(library->version(), version + 1);
    EXPECT_EQ(hooks, 1);
}
