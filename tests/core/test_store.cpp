/*
 * Runs a Store over a real SQLite file in a temporary folder and checks it from two sides: through
 * its own methods, and through a second raw connection that reads or alters the same file. The
 * fixture opens a new library for each test under a fixed clock, and small builders supply records
 * with predictable fields. Most writers take a send flag that decides whether the change also
 * enters the outbox, so many tests compare the outbox along with the tables. Opening, transactions
 * and deletions are checked for what they leave behind when they fail as well as when they
 * succeed.
 */
#include "Decks.h"
#include "Ids.h"
#include "QtPrint.h"
#include "RawDatabase.h"
#include "Store.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sqlite3.h>

namespace {

// The title comes from the id, so notes with different ids never compare equal. The default time
// of 2000 is far from the fixture's clock, which shows whether a stored time came from the note or
// from the clock.
Note makeNote(const QString& id, std::optional<QString> folderId = std::nullopt, double updatedAt = 2000) {
    Note note;
    note.id = id;
    note.folderId = folderId;
    note.title = "T " + id;
    note.rank = "a";
    note.createdAt = 1000;
    note.updatedAt = updatedAt;
    return note;
}

// The parent is only an id and need not exist, which lets tests store children first or build
// cycles.
Folder makeFolder(const QString& id, std::optional<QString> parentId = std::nullopt) {
    Folder folder;
    folder.id = id;
    folder.parentId = parentId;
    folder.name = "F " + id;
    folder.rank = "a";
    folder.createdAt = 1000;
    folder.updatedAt = 2000;
    return folder;
}

// The front can be varied so that a second card with the same id is recognisable as a rewrite.
Flashcard makeCard(const QString& id, const QString& front = "q") {
    Flashcard card;
    card.id = id;
    card.front = front;
    card.back = "a";
    return card;
}

// The grade tells two reviews with one id apart. Time and previous state keep their defaults;
// tests that depend on them set them afterwards.
ReviewLog makeReview(const QString& id, qint64 grade = 3) {
    ReviewLog review;
    review.id = id;
    review.cardId = "c";
    review.grade = grade;
    return review;
}

Deck makeDeck(const QString& id, const QString& name = "D") {
    Deck deck;
    deck.id = id;
    deck.name = name;
    return deck;
}

// Each test gets its own folder, file and open store, so nothing written by one test reaches
// another.
class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        // A constant clock lets tests compare stored times exactly, as with the 1.7e12 expected of
        // adopted bodies.
        Clock::setSource([] { return 1.7e12; });
        // Neither "deep" nor "er" exists yet, so the constructor has to create both before SQLite
        // can create the file.
        path = dir.filePath("deep/er/library.sqlite");
        store = std::make_unique<Store>(path);
    }
    // The clock source is set through a static call and would outlive this fixture, so it is
    // cleared here.
    void TearDown() override { Clock::setSource({}); }

    // The outbox as "kind id" texts, oldest first.
    QStringList queued() {
        // The limit of 1000 is far above what any test calling this helper queues, so the list is
        // the whole outbox.
        QStringList out;
        for (const auto& entry : store->outbox(1000))
            out.append(entry.kind + " " + entry.id);
        return out;
    }

    // Members are destroyed in reverse order, so the store closes its connection before this
    // folder and the file in it are removed.
    QTemporaryDir dir;
    QString path;
    // Held by pointer so that a test can close the library with reset() and open the same path
    // again.
    std::unique_ptr<Store> store;
};

TEST_F(StoreTest, OpeningCreatesFoldersWalTablesAndKeepsExistingRows) {
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(store->url().toLocalFile(), path);
    // A second connection to the file while the store still has it open; it sees only what the
    // store has committed.
    RawDatabase raw(path);
    EXPECT_EQ(raw.column("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(raw.column("PRAGMA page_size"), "16384"); // a new file's, for the pulls of long histories
    // The tables are a file format: their CREATE texts are kept in the file as written.
    EXPECT_EQ(
        raw.column("SELECT sql FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"),
        "CREATE TABLE folders(id TEXT PRIMARY KEY, row TEXT NOT NULL, owner TEXT)|"
        "CREATE TABLE notes(id TEXT PRIMARY KEY, row TEXT NOT NULL, owner TEXT, "
        "contentVersion INTEGER NOT NULL DEFAULT 0)|"
        "CREATE TABLE bodies(noteId TEXT PRIMARY KEY, json TEXT NOT NULL, "
        "version INTEGER NOT NULL DEFAULT 0, updatedAt REAL NOT NULL)|"
        "CREATE TABLE outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, id TEXT NOT NULL)|"
        "CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL)|"
        "CREATE TABLE decks(id TEXT PRIMARY KEY, row TEXT NOT NULL)|"
        "CREATE TABLE cards(id TEXT PRIMARY KEY, row TEXT NOT NULL)|"
        "CREATE TABLE reviews(id TEXT PRIMARY KEY, row TEXT NOT NULL)|"
        "CREATE TABLE recordCache(tbl INTEGER NOT NULL, rid INTEGER NOT NULL, print INTEGER NOT NULL, "
        "record BLOB NOT NULL, PRIMARY KEY(tbl, rid)) WITHOUT ROWID|"
        "CREATE TABLE held(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, id TEXT NOT NULL, "
        "code TEXT NOT NULL)|"
        "CREATE TABLE pullSeen(kind TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY(kind, id)) WITHOUT ROWID");
    EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='outbox'"),
              "outbox_record");
    // SQLite makes an index of its own for a TEXT primary key and records it with a NULL sql. The
    // filter leaves that one out, so only indexes created by a statement are listed.
    EXPECT_EQ(
        raw.column(
            "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='reviews' AND sql NOT NULL"),
        "reviews_new");

    // This note carries an owner, a content version and an outbox entry through all the reopenings
    // below, and is checked at the end.
    store->put(makeNote("n1"), "alice", 7, true);
    // A file of an earlier build keeps an index of every review. It gives way when the file is opened, unless
    // the history is long: the index then stays, and answers the same reads.
    const auto reopenedWithEarlierIndex = [&](const QString& rows) {
        // Rebuilds the earlier layout: both index names are dropped first so that the helper can
        // be called repeatedly, then the given rows replace all reviews, and the old index is
        // created over them.
        EXPECT_TRUE(raw.exec(
            "DROP INDEX IF EXISTS reviews_new; DROP INDEX IF EXISTS reviews_new_at; DELETE FROM reviews; " +
            rows + "CREATE INDEX reviews_new_at ON reviews(json_extract(row,'$.at'))"));
        // Without this reset the new Store would be constructed while the old one was still open,
        // since the assignment evaluates its right side first.
        store.reset();
        store = std::make_unique<Store>(path);
        return raw.column(
            "SELECT name FROM sqlite_master WHERE type='index' AND tbl_name='reviews' AND sql NOT NULL");
    };
    EXPECT_EQ(reopenedWithEarlierIndex(""), "reviews_new");
    const QString newReview = R"({"id":"r","cardId":"c","at":9000,"grade":3,"prevState":0})";
    // One row is enough to count as a long history here because it sits at rowid 300000; the
    // number of rows is still 1.
    EXPECT_EQ(
        reopenedWithEarlierIndex("INSERT INTO reviews(rowid,id,row) VALUES(300000,'r','" + newReview + "');"),
        "reviews_new_at");
    QStringList offered;
    // With the old index kept, the read from 5000 must still find the new-card review at 9000.
    EXPECT_TRUE(store->newCardReviewRowsFrom(
        5000, [&](QByteArrayView row) { offered.append(QString::fromUtf8(row)); }));
    EXPECT_EQ(offered, QStringList{newReview});
    // The helper deletes the review at rowid 300000, so the history is short again and the old
    // index gives way after all.
    EXPECT_EQ(reopenedWithEarlierIndex(""), "reviews_new");
    EXPECT_EQ(store->note("n1"), makeNote("n1"));
    EXPECT_EQ(store->contentVersion("n1"), 7);
    EXPECT_EQ(queued(), QStringList{"note n1"});
}

TEST_F(StoreTest, OpeningFailuresAreErrorValues) {
    const QString blocker = dir.filePath("file");
    // A plain file stands where the library's folder would have to be, so the folder cannot be
    // created.
    QFile(blocker).open(QIODevice::WriteOnly);
    const QString underFile = blocker + "/library.sqlite";
    try {
        Store bad(underFile);
        FAIL() << "opened below a file";
    } catch (const Store::StoreError& error) {
        // Compares the whole error value, including the path it names, and not just its kind.
        EXPECT_EQ(error, Store::StoreError::open(underFile));
    }

    const QString garbage = dir.filePath("garbage.sqlite");
    QFile file(garbage);
    file.open(QIODevice::WriteOnly);
    // The content is long enough to be read as a database header but does not begin with SQLite's
    // signature, which gives the message expected below.
    file.write(QByteArray(4096, 'x'));
    file.close();
    try {
        Store bad(garbage);
        FAIL() << "opened a file that is no database";
    } catch (const Store::StoreError& error) {
        EXPECT_EQ(error.kind, Store::StoreError::Kind::sql);
        EXPECT_EQ(error.description(), "sql(\"file is not a database\")");
    }
}

// Another program's database at the library's path is refused before anything is written to it; a library
// with a table of the user's own beside Velna's, or with some of Velna's tables missing, is one.
TEST(StoreOpening, AFileWhoseTablesAreNotALibrarysIsRefusedUntouched) {
    // Each refusal differs in one way: missing columns, a column without NOT NULL, a key of
    // another type, a view in place of a table, or no known table at all. "Decks" is reported as
    // "decks", so names are matched without regard to case. In the sixth case a correct folders
    // table does not make up for a notes table lacking contentVersion. The last two open: a
    // partial library beside a foreign table, and an empty database.
    const struct {
        const char* script;
        const char* error; // empty: it opens
    } cases[] = {
        {"CREATE TABLE notes(id TEXT PRIMARY KEY, title TEXT)", "foreign(\"table notes has other columns\")"},
        {"CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT)", "foreign(\"table kv has other columns\")"},
        {"CREATE TABLE Decks(id INTEGER PRIMARY KEY, row TEXT NOT NULL)",
         "foreign(\"table decks has other columns\")"},
        {"CREATE VIEW cards AS SELECT 1 AS id, 'x' AS row", "foreign(\"table cards has other columns\")"},
        {"CREATE TABLE items(id TEXT)", "foreign(\"it holds none of the library's tables\")"},
        {"CREATE TABLE folders(id TEXT PRIMARY KEY, row TEXT NOT NULL, owner TEXT); "
         "CREATE TABLE notes(id TEXT PRIMARY KEY, row TEXT NOT NULL, owner TEXT)",
         "foreign(\"table notes has other columns\")"},
        {"CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT NOT NULL); CREATE TABLE mine(x)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString path = dir.filePath("library.sqlite");
        // The raw connection is a temporary that ends with this statement, so it is gone before
        // the bytes are read for comparison.
        ASSERT_TRUE(RawDatabase(path).exec(c.script));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // All bytes of the file are kept, so even a changed header field or journal mode would
        // show up as a difference.
        const QByteArray before = file.readAll();
        file.close();
        try {
            Store store(path);
            // Reaching this line means that the file opened, which is right only for the cases
            // with an empty error.
            EXPECT_STREQ(c.error, "") << c.script;
        } catch (const Store::StoreError& error) {
            EXPECT_EQ(error.description(), c.error) << c.script;
            // The constructor has thrown by now, so this reads what the refused opening left on
            // disk.
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), before) << c.script;
        }
    }
}

TEST_F(StoreTest, OpeningMakesOneRealWriteAndLeavesNoTrace) {
    store->set("k", QString("v"));
    store.reset();
    // BEGIN IMMEDIATE takes the write lock at once, without having to change a row first.
    RawDatabase other(path);
    // While another connection holds the write lock, opening cannot write and says so.
    ASSERT_TRUE(other.exec("BEGIN IMMEDIATE"));
    try {
        Store locked(path);
        FAIL() << "opened a file it could not write";
    } catch (const Store::StoreError& error) {
        // A failed write at opening has an error of its own, carrying SQLite's message for a busy
        // database, so it can be told from a file that is missing or damaged.
        EXPECT_EQ(error, Store::StoreError::unwritable("database is locked"));
    }
    ASSERT_TRUE(other.exec("COMMIT"));
    // Once the lock is released the same path opens, and kv holds only the pair set above: neither
    // the write made at opening nor a device id has been left there.
    store = std::make_unique<Store>(path);
    EXPECT_EQ(other.column("SELECT key || '=' || value FROM kv"), "k=v");
}

TEST_F(StoreTest, RowsAreTheCompactRowFormsAndOwnersFollowTheCoalesceRule) {
    const Folder folder = makeFolder("f1", "root");
    store->put(folder, std::nullopt, false);
    store->put(makeNote("n1", "f1"), std::nullopt, std::nullopt, false);
    // Three starting states: a folder and a note without an owner, and a note owned by bob at
    // content version 3.
    store->put(makeNote("n2"), "bob", 3, false);

    EXPECT_EQ(store->rowText("folders", "f1"), folder.json().text());
    EXPECT_EQ(store->rowText("notes", "n1"), makeNote("n1", "f1").json().text());
    RawDatabase raw(path);
    // quote() turns a NULL owner into the text NULL. Joined directly, a NULL would make the whole
    // expression NULL and hide the version.
    EXPECT_EQ(raw.column("SELECT quote(owner) || ':' || contentVersion FROM notes ORDER BY id"),
              "NULL:0|'bob':3");

    struct Case {
        std::optional<QString> owner;
        QString noteOwner;
        QString folderOwner;
    };
    // The cases build on each other, so their order matters. No owner leaves bob and NULL as they
    // were, carol replaces both, and a second write with no owner keeps carol. A missing owner
    // therefore means "unchanged", not "cleared".
    for (const Case& c : {Case{std::nullopt, "bob", "NULL"}, Case{"carol", "carol", "carol"},
                          Case{std::nullopt, "carol", "carol"}}) {
        store->put(makeNote("n2"), c.owner, std::nullopt, false);
        store->put(makeFolder("f1"), c.owner, false);
        EXPECT_EQ(raw.column("SELECT owner FROM notes WHERE id='n2'"), c.noteOwner);
        EXPECT_EQ(raw.column("SELECT owner FROM folders WHERE id='f1'"), c.folderOwner);
        EXPECT_EQ(store->contentVersion("n2"), 3); // no version given: kept
    }
    // Every write above passed false for sending, so the outbox must still be empty.
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(StoreTest, EditCreatesOrUpdatesBodyAndRowAndKeepsVersionAndOwner) {
    // No row exists yet, so this edit creates both the note and its body. The body starts at
    // version 0 and takes its time, 5000, from the note.
    store->edit(makeNote("n1", std::nullopt, 5000), "{\"type\":\"doc\"}");
    EXPECT_EQ(store->body("n1"), (Store::StoredBody{"{\"type\":\"doc\"}", 0, 5000}));
    RawDatabase raw(path);
    EXPECT_EQ(raw.column("SELECT quote(owner) || ':' || contentVersion FROM notes"), "NULL:0");

    // The note's content version and the body's version are separate numbers. Setting them to 4
    // and 9 shows whether the next edit changes or mixes up either.
    store->put(makeNote("n1"), "alice", 4, false);
    store->setBodyVersion("n1", 9);
    Note renamed = makeNote("n1", std::nullopt, 6000);
    renamed.title = "Renamed";
    store->edit(renamed, "{}");
    EXPECT_EQ(store->body("n1"), (Store::StoredBody{"{}", 9, 6000}));
    EXPECT_EQ(store->note("n1"), renamed);
    EXPECT_EQ(raw.column("SELECT owner || ':' || contentVersion FROM notes"), "alice:4");
    // Each edit queues its content before its note. A repeated edit adds new entries and does not
    // merge with those waiting, while the put without sending and the version change add none.
    EXPECT_EQ(queued(), (QStringList{"content n1", "note n1", "content n1", "note n1"}));
}

TEST_F(StoreTest, WritersQueueTheirOutboxEntriesInOrder) {
    // The write step takes the store as an argument and captures nothing, so the table can be
    // built once and run against the fixture's store.
    struct Case {
        const char* name;
        std::function<void(Store&)> write;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"send false queues nothing",
         [](Store& s) {
             s.put(makeFolder("f"), std::nullopt, false);
             s.put(makeNote("n"), std::nullopt, std::nullopt, false);
             s.put(makeDeck("d"), false);
             s.put(QList<Flashcard>{makeCard("c")}, false);
             s.put(makeReview("r"), false);
         },
         {}},
        {"each writer with send",
         [](Store& s) {
             // A list of cards is one call but gives one outbox entry per card, in list order.
             s.put(makeFolder("f"), std::nullopt, true);
             s.put(makeNote("n"), std::nullopt, std::nullopt, true);
             s.put(makeDeck("d"), true);
             s.put(QList<Flashcard>{makeCard("c1"), makeCard("c2")}, true);
             s.put(makeReview("r"), true);
         },
         {"folder f", "note n", "deck d", "card c1", "card c2", "review r"}},
        {"undo drops queued review entries",
         [](Store& s) {
             // Undoing r takes out its waiting review entry and appends a purge at the end, so r2,
             // queued later than r, now comes first.
             s.put(makeReview("r"), true);
             s.put(makeReview("r2"), true);
             s.undo("r");
         },
         {"review r2", "purgeReview r"}},
        {"purge drops note and content entries, also for an unknown id",
         [](Store& s) {
             // The folder shares the note's id on purpose: purging must take "content n" and "note
             // n" but leave "folder n". The unknown id still queues its purge.
             s.put(makeFolder("n"), std::nullopt, true);
             s.edit(makeNote("n"), "{}");
             s.purge("n");
             s.purge("ghost");
         },
         {"folder n", "purgeNote n", "purgeNote ghost"}},
        {"remove drops entries of its kind and content only",
         [](Store& s) {
             // Deck and note share the id x. Removing the deck takes "deck x" and also "content
             // x", leaves "note x", and queues no entry of its own.
             s.put(makeDeck("x"), true);
             s.edit(makeNote("x"), "{}");
             s.remove("deck", "x");
         },
         {"note x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the tables and the outbox, so each case's expected list starts from nothing.
        store->wipe();
        c.write(*store);
        EXPECT_EQ(queued(), c.expected);
    }
}

TEST_F(StoreTest, ReviewsAreNeverRewrittenAndOtherRecordsAre) {
    // The second put has the same id and grade 4. The stored row keeps grade 1, yet the outbox
    // gains an entry for each call.
    store->put(makeReview("r", 1), true);
    store->put(makeReview("r", 4), true);
    EXPECT_EQ(store->reviews(), QList<ReviewLog>{makeReview("r", 1)});
    EXPECT_EQ(queued(), (QStringList{"review r", "review r"}));

    Deck deck = makeDeck("d", "One");
    store->put(deck, false);
    // Unlike a review, a deck or card put again under its id replaces the stored content; no
    // second row appears.
    deck.name = "Two";
    store->put(deck, false);
    EXPECT_EQ(store->decks(), QList<Deck>{deck});
    store->put(QList<Flashcard>{makeCard("c")}, false);
    store->put(QList<Flashcard>{makeCard("c", "changed")}, false);
    EXPECT_EQ(store->cards(), QList<Flashcard>{makeCard("c", "changed")});
}

TEST_F(StoreTest, RecentReviewsAndRowsByIdAreReadThroughTheirIndexes) {
    // Varies the two fields that decide whether a row is offered: its time and the card's state
    // before the review.
    const auto review = [](const QString& id, double at, qint64 prevState = 0) {
        ReviewLog log = makeReview(id);
        log.at = at;
        log.prevState = prevState;
        return log;
    };
    // Read from 50000, "old" falls below the bound, "edge" lies on it and counts, and "not new" is
    // left out for its previous state of 2.
    store->put(review("old", 1000), false);
    store->put(review("edge", 50'000), false);
    store->put(review("new", 90'000), false);
    store->put(review("not new", 90'000, 2), false);
    RawDatabase raw(path);
    // Rows the index cannot read are still written, and always offered; so is a state that reads as new.
    const QString half = R"({"id":"h","cardId":"c","at":90000,"grade":3,"prevState":0.5})";
    // These rows bypass the Store: one is no JSON, one has no time, and one has a fractional
    // state. All three are expected back as raw text, so a caller of this read must be ready for
    // rows that do not parse.
    raw.exec("INSERT INTO reviews(id,row) VALUES('bad','not json'), ('no time','{\"id\":\"x\"}'), ('half','" +
             half + "')");
    QStringList offered;
    EXPECT_TRUE(store->newCardReviewRowsFrom(
        50'000, [&](QByteArrayView row) { offered.append(QString::fromUtf8(row)); }));
    // Both lists are sorted before comparing, because the order in which rows are offered is not
    // what is tested here.
    offered.sort();
    QStringList expected{review("edge", 50'000).json().text(), review("new", 90'000).json().text(),
                         "not json", "{\"id\":\"x\"}", half};
    expected.sort();
    EXPECT_EQ(offered, expected);

    store->put(QList<Flashcard>{makeCard("a"), makeCard("b")}, false);
    QStringList found;
    EXPECT_TRUE(
        store->rowBytes(Store::RowTable::cards, {"b", "missing", "a"}, [&](qsizetype at, QByteArrayView row) {
            found.append(QString::number(at) + " " + QString::fromUtf8(row));
        }));
    // The number is the position in the list of ids asked for, not a rowid. The missing id gives
    // no call but keeps its position, so "a" comes back with 2.
    EXPECT_EQ(found, (QStringList{"0 " + makeCard("b").json().text(), "2 " + makeCard("a").json().text()}));
}

TEST_F(StoreTest, ReadersSkipUnreadableRowsAndKeepStorageOrder) {
    store->put(makeNote("b"), std::nullopt, std::nullopt, false);
    RawDatabase raw(path);
    // The second row is valid JSON but lacks the fields of a note, so parsing the text is not
    // enough for a row to be read.
    raw.exec("INSERT INTO notes(id,row) VALUES('bad','not json'), ('bad2','{\"id\":\"x\"}')");
    store->put(makeNote("a"), std::nullopt, std::nullopt, false);
    store->put(makeNote("b", "moved"), std::nullopt, std::nullopt, false); // an update keeps its place
    // Note b stays ahead of a although it was written last; deleting and inserting it again would
    // have given it a later place. The two unreadable rows between them are skipped without ending
    // the read.
    EXPECT_EQ(store->notes(), (QList<Note>{makeNote("b", "moved"), makeNote("a")}));
    // An unreadable row and a missing one give the same answer, so callers cannot tell them apart.
    EXPECT_EQ(store->note("bad"), std::nullopt);
    EXPECT_EQ(store->note("missing"), std::nullopt);
    EXPECT_EQ(store->body("a"), std::nullopt);
    EXPECT_EQ(store->contentVersion("missing"), 0);
}

// A slice gives each row of its places the cached record of that place, whatever else the cache holds:
// records of places with no row, of places outside the slice, of the same place in another table.
TEST_F(StoreTest, SlicesGiveEachRowTheCachedRecordOfItsPlace) {
    // In a new table the twelve cards get places 1 to 12, so card c0 is at place 1.
    QList<Flashcard> cards;
    for (int i = 0; i < 12; ++i)
        cards.append(makeCard(QString("c%1").arg(i)));
    ASSERT_TRUE(store->put(cards, false));
    RawDatabase raw(path);
    // Leaves eight rows, at places 2, 3, 4, 7, 8, 9, 10 and 11, with gaps at both ends and in the
    // middle.
    raw.exec("DELETE FROM cards WHERE rowid IN (1, 5, 6, 12)");
    const auto record = [](qint64 place) { return QByteArray("record ") + QByteArray::number(place); };
    QList<Store::CachedRecord> cached;
    // Prints are ten times the place plus one, so none is 0, the value a row without a record
    // gets. Places 2, 4, 7, 8 and 11 have both a row and a record; places 3, 9 and 10 have a row
    // only.
    for (const qint64 place : {0, 1, 2, 4, 6, 7, 8, 11, 12, 13, 40})
        cached.append({place, quint64(place) * 10 + 1, record(place)});
    ASSERT_TRUE(store->cacheRecords(Store::RowTable::cards, cached, 0));
    // Cards 3 and 9 have rows but no record of their own, so a lookup that ignored the table would
    // give them print 99.
    ASSERT_TRUE(store->cacheRecords(Store::RowTable::notes, {{3, 99, "a note's"}, {9, 99, "a note's"}}, 0));
    // What a whole-table read gives, by place.
    std::map<qint64, std::pair<quint64, QByteArray>> whole;
    ASSERT_TRUE(store->rowsWithCache(Store::RowTable::cards,
                                     [&](qint64 place, QByteArrayView, quint64 print, QByteArrayView bytes) {
                                         whole[place] = {print, bytes.toByteArray()};
                                     }));
    ASSERT_EQ(whole.size(), 8u);
    EXPECT_EQ(whole[2], std::make_pair(quint64(21), record(2)));
    EXPECT_EQ(whole[3], std::make_pair(quint64(0), QByteArray()));
    // Both bounds are included, and they may lie outside the table. The range 3 to 3 is a single
    // row without a record, and 5 to 6 covers deleted places only, so it must give nothing.
    for (const auto& [from, to] :
         {std::pair<qint64, qint64>{0, 100}, {2, 4}, {3, 3}, {5, 6}, {7, 12}, {9, 10}}) {
        SCOPED_TRACE(QString("%1..%2").arg(from).arg(to).toStdString());
        // With the cache off the same rows come, but each with print 0 and no bytes, even where a
        // record exists.
        for (const bool cache : {true, false}) {
            std::map<qint64, std::pair<quint64, QByteArray>> sliced;
            ASSERT_TRUE(
                store->sliceRows(Store::RowTable::cards, from, to, cache,
                                 [&](qint64 place, QByteArrayView, quint64 print, QByteArrayView bytes) {
                                     // A row must be given once; the map alone would hide a
                                     // repeated place by overwriting it.
                                     EXPECT_FALSE(sliced.count(place));
                                     sliced[place] = {print, bytes.toByteArray()};
                                 }));
            std::map<qint64, std::pair<quint64, QByteArray>> expected;
            for (const auto& [place, entry] : whole)
                if (place >= from && place <= to)
                    expected[place] = cache ? entry : std::make_pair(quint64(0), QByteArray());
            EXPECT_EQ(sliced, expected);
        }
    }
}

TEST_F(StoreTest, TextsAreBoundWholeEvenWithNulCharacters) {
    // If binding stopped at the NUL, this id would shrink to "a", and the edit below would
    // overwrite the note stored under that id.
    const QString withNul = QString("a") + QChar(0) + "b";
    store->put(makeNote("a"), std::nullopt, std::nullopt, false);
    store->edit(makeNote(withNul), QString("x") + QChar(0) + "y");
    EXPECT_EQ(store->notes().size(), 2);
    EXPECT_EQ(store->note(withNul), makeNote(withNul));
    EXPECT_EQ(store->body(withNul)->json, QString("x") + QChar(0) + "y");
    // The body was not filed under the shortened id either.
    EXPECT_EQ(store->body("a"), std::nullopt);
}

TEST_F(StoreTest, AQueryRunFromInsideTheRowsOfTheSameQueryGivesBothWhole) {
    store->put(makeNote("a"), std::nullopt, std::nullopt, false);
    store->put(makeNote("b"), std::nullopt, std::nullopt, false);
    int outer = 0, inner = 0;
    // The inner read runs the same query while the outer one is still stepping through its rows.
    // If both shared one statement, the inner read would reset the outer one. Two rows outside,
    // with two inside for each, give the expected 2 and 4.
    EXPECT_TRUE(store->rowBytes(Store::RowTable::notes, [&](QByteArrayView) {
        ++outer;
        EXPECT_TRUE(store->rowBytes(Store::RowTable::notes, [&](QByteArrayView) { ++inner; }));
    }));
    EXPECT_EQ(outer, 2);
    EXPECT_EQ(inner, 4);
    // Asked again, each with other arguments than the call before.
    EXPECT_EQ(store->note("b"), makeNote("b"));
    EXPECT_EQ(store->note("a"), makeNote("a"));
    EXPECT_EQ(store->note("c"), std::nullopt);
}

TEST_F(StoreTest, OutboxPagesSettlesAndAnswersPendingQuestions) {
    // The ids are the numbers 0 to 99 in writing order, so an entry's id also tells its expected
    // position.
    for (int i = 0; i < 100; ++i)
        store->put(makeNote(QString::number(i)), std::nullopt, std::nullopt, true);
    const auto page = store->outbox(40);
    ASSERT_EQ(page.size(), 40);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(page[i].id, QString::number(i));
    EXPECT_TRUE(std::is_sorted(page.begin(), page.end(), [](auto& a, auto& b) { return a.seq < b.seq; }));
    EXPECT_EQ(store->pendingCount(), 100);

    EXPECT_TRUE(store->sent({}));
    // Numbers that match no entry are accepted and change nothing, so reporting an entry as sent
    // twice does no harm.
    EXPECT_TRUE(store->sent({-5, 100000}));
    EXPECT_EQ(store->pendingCount(), 100);
    EXPECT_TRUE(store->sent({page[0].seq, page[1].seq}));
    EXPECT_EQ(store->pendingCount(), 98);
    // Only entries 0 and 1 were settled. The question is answered per kind: note 2 waits, but put
    // queued no content for it.
    EXPECT_FALSE(store->hasPending("note", "0"));
    EXPECT_TRUE(store->hasPending("note", "2"));
    EXPECT_FALSE(store->hasPending("content", "2"));

    // Note 99 now has two entries. The third argument asks only about entries after that number:
    // counted from the first entry the second is found, and counted from the second itself nothing
    // is left.
    const qint64 older = store->outbox(1000).constLast().seq;
    store->put(makeNote("99"), std::nullopt, std::nullopt, true);
    const qint64 newest = store->outbox(1000).constLast().seq;
    EXPECT_TRUE(store->hasPending("note", "99", older));
    EXPECT_FALSE(store->hasPending("note", "99", newest));
}

TEST_F(StoreTest, SeqNumbersAreNeverReusedAfterTheOutboxWasEmptied) {
    store->put(makeNote("n"), std::nullopt, std::nullopt, true);
    store->put(makeNote("n"), std::nullopt, std::nullopt, true);
    const qint64 highest = store->outbox(10).constLast().seq;
    // The highest entry is removed by sent() and the other by wipe(), so no row is left from which
    // the next number could be derived.
    store->sent({highest});
    store->wipe();
    EXPECT_EQ(store->pendingCount(), 0);
    store->put(makeNote("m"), std::nullopt, std::nullopt, true);
    // AUTOINCREMENT keeps its counter outside the table; a plain integer key would start again at
    // 1. With reused numbers, a late sent() for an old entry could remove a new one.
    EXPECT_GT(store->outbox(10).constFirst().seq, highest);
}

TEST_F(StoreTest, KeyValuesAndTheDeviceIdWhichSurvivesWipeAndReopening) {
    EXPECT_EQ((*store)["cursor"], std::nullopt);
    store->set("cursor", "c1");
    store->set("cursor", "c2");
    store->set("changedMark", "m");
    store->set("other", "kept");
    EXPECT_EQ((*store)["cursor"], "c2");
    // Setting a key to no value removes it, and the key can be set again afterwards.
    store->set("other", std::nullopt);
    EXPECT_EQ((*store)["other"], std::nullopt);
    store->set("other", "kept");

    const QString id = store->deviceId();
    // The pattern fixes the form: "mac-" followed by groups of 8, 4 and 4 lowercase hex digits.
    EXPECT_TRUE(QRegularExpression("^mac-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}$").match(id).hasMatch())
        << id.toStdString();
    EXPECT_EQ(store->deviceId(), id);

    store->edit(makeNote("n"), "{}");
    // Wiping clears the records, the outbox and the two sync keys, but other keys and the device
    // id stay.
    store->wipe();
    EXPECT_EQ((*store)["cursor"], std::nullopt);
    EXPECT_EQ((*store)["changedMark"], std::nullopt);
    EXPECT_EQ((*store)["other"], "kept");
    RawDatabase raw(path);
    for (const char* table : {"folders", "notes", "bodies", "outbox", "decks", "cards", "reviews"})
        EXPECT_EQ(raw.column(QString("SELECT COUNT(*) FROM ") + table), "0") << table;
    // Reopening shows that the id is read from the file and was not just remembered by the first
    // Store.
    store.reset();
    store = std::make_unique<Store>(path);
    EXPECT_EQ(store->deviceId(), id);
}

TEST_F(StoreTest, RowTextOnlyReadsTheFiveRecordTables) {
    // Puts the id "n" into bodies, outbox and kv too, so a missing answer for those tables below
    // is due to the table's name and not to a missing row.
    store->edit(makeNote("n"), "{}");
    store->put(makeReview("n"), false);
    store->set("n", "v");
    EXPECT_EQ(store->rowText("notes", "n"), makeNote("n").json().text());
    EXPECT_EQ(store->rowText("reviews", "n"), makeReview("n").json().text());
    EXPECT_EQ(store->rowText("cards", "n"), std::nullopt);
    // A table name cannot be bound like a value, so only the exact five names are accepted.
    // "Notes" is refused too, although SQLite itself would match it to the table.
    for (const char* table : {"bodies", "outbox", "kv", "Notes", "", "notes WHERE 1=1 --", "notes;"})
        EXPECT_EQ(store->rowText(table, "n"), std::nullopt) << table;
}

TEST_F(StoreTest, AdoptedBodiesKeepTheirTimeAndVersionsOnlyChangeExistingBodies) {
    // No note exists for this id: a body can be adopted alone. On its first storing it takes its
    // time from the clock.
    store->adopt("n", "{\"a\":1}", 4);
    EXPECT_EQ(store->body("n"), (Store::StoredBody{"{\"a\":1}", 4, 1.7e12}));
    // The clock moves on before the second adoption, so a kept 1.7e12 proves that only text and
    // version were replaced.
    Clock::setSource([] { return 1.8e12; });
    store->adopt("n", "{\"a\":2}", 5);
    EXPECT_EQ(store->body("n"), (Store::StoredBody{"{\"a\":2}", 5, 1.7e12}));
    store->setBodyVersion("n", 6);
    // Setting a version on an absent body does not create one.
    store->setBodyVersion("absent", 6);
    EXPECT_EQ(store->body("n")->version, 6);
    EXPECT_EQ(store->body("absent"), std::nullopt);
    EXPECT_TRUE(queued().isEmpty());
}

TEST_F(StoreTest, DropAppliesDeletionsFromElsewhere) {
    store->put(QList<Flashcard>{makeCard("c")}, true);
    store->drop("card", "c");
    EXPECT_TRUE(store->cards().isEmpty());
    // The card is gone, but its waiting entry stays queued.
    EXPECT_EQ(queued(), QStringList{"card c"});

    store->edit(makeNote("n"), "{}");
    store->put(makeFolder("n"), std::nullopt, true);
    store->drop("note", "n");
    EXPECT_EQ(store->note("n"), std::nullopt);
    EXPECT_EQ(store->body("n"), std::nullopt);
    // Dropping a note also takes its body and its waiting content and note entries. The folder
    // entry with the same id stays, and no purge is queued.
    EXPECT_EQ(queued(), (QStringList{"card c", "folder n"}));
}

TEST_F(StoreTest, DropDeletesFromTheTableOfItsKindOnly) {
    // One id in every record table: each drop must take the row of its own kind and no other.
    store->put(makeDeck("x"), false);
    store->put(QList<Flashcard>{makeCard("x")}, false);
    store->put(makeReview("x"), false);
    store->edit(makeNote("x"), "{}");
    store->put(makeFolder("x"), std::nullopt, false);
    // Lists the tables that still hold a row, in a fixed order. Each table holds at most the one
    // row with id x, so a name leaving the list means its row was deleted.
    const auto tables = [&] {
        RawDatabase raw(path);
        QStringList holding;
        for (const char* table : {"decks", "cards", "reviews", "notes", "bodies", "folders"})
            if (raw.column(QString("SELECT COUNT(*) FROM ") + table) != "0") holding << table;
        return holding;
    };
    store->drop("review", "x");
    EXPECT_EQ(tables(), (QStringList{"decks", "cards", "notes", "bodies", "folders"}));
    store->drop("deck", "x");
    EXPECT_EQ(tables(), (QStringList{"cards", "notes", "bodies", "folders"}));
    store->drop("card", "x");
    EXPECT_EQ(tables(), (QStringList{"notes", "bodies", "folders"}));
}

namespace {
sqlite3* lastOpened = nullptr;
// Has the signature SQLite expects of an automatic extension and is called for each connection
// being opened. Returning anything but SQLITE_OK would make that opening fail.
int rememberConnection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    // The store also opens an in-memory database to read its own schema; only the file's connection counts.
    const char* file = sqlite3_db_filename(db, "main");
    if (file && *file) lastOpened = db;
    return SQLITE_OK;
}

QString pragma(sqlite3* db, const char* name) {
    sqlite3_stmt* statement = nullptr;
    QString value;
    if (sqlite3_prepare_v2(db, (QByteArray("PRAGMA ") + name).constData(), -1, &statement, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    // The column's text belongs to the statement, so it is copied into the QString before this
    // point. Finalizing a null statement does nothing, which covers a failed prepare.
    sqlite3_finalize(statement);
    return value;
}
} // namespace

TEST_F(StoreTest, ConnectionRunsWalWithNormalSyncAndForeignKeysOff) {
    // Connection settings live only on the store's own connection: catch it as SQLite opens it.
    const auto entry = reinterpret_cast<void (*)()>(&rememberConnection);
    sqlite3_auto_extension(entry);
    auto reopened = std::make_unique<Store>(path);
    // Registration holds for the whole process. Cancelling it at once keeps later connections from
    // replacing the one remembered.
    sqlite3_cancel_auto_extension(entry);
    ASSERT_NE(lastOpened, nullptr);
    EXPECT_EQ(pragma(lastOpened, "journal_mode"), "wal");
    EXPECT_EQ(pragma(lastOpened, "synchronous"), "1"); // NORMAL
    EXPECT_EQ(pragma(lastOpened, "foreign_keys"), "0");
    // Closing the store frees the connection that lastOpened points to, so the pointer is cleared
    // right after.
    reopened.reset();
    lastOpened = nullptr;
}

TEST_F(StoreTest, UnshareRemovesAWholeFolderTreeAndQueuesNothing) {
    // root > a > b, root > c; a note in each, one trashed; "other" and its note stay.
    for (const Folder& f : {makeFolder("root"), makeFolder("a", "root"), makeFolder("b", "a"),
                            makeFolder("c", "root"), makeFolder("other")})
        store->put(f, std::nullopt, false);
    // A note in the trash still lies in its folder and must go with the tree.
    Note trashed = makeNote("nb", "b");
    trashed.deletedAt = 3000;
    // Using edit gives each note a body and outbox entries too, so leftovers of a removed note
    // would show in both.
    for (const Note& n : {makeNote("nr", "root"), makeNote("na", "a"), trashed, makeNote("nc", "c"),
                          makeNote("no", "other"), makeNote("top")})
        store->edit(n, "{}");

    EXPECT_TRUE(store->unshare("folder", "root"));
    EXPECT_EQ(store->folders(), QList<Folder>{makeFolder("other")});
    EXPECT_EQ(store->notes(), (QList<Note>{makeNote("no", "other"), makeNote("top")}));
    RawDatabase raw(path);
    EXPECT_EQ(raw.column("SELECT noteId FROM bodies ORDER BY noteId"), "no|top");
    // The entries of the four removed notes are gone and the other two keep theirs. No removal is
    // queued, so unsharing stays local to this file.
    EXPECT_EQ(queued(), (QStringList{"content no", "note no", "content top", "note top"}));

    // For a note, only that note is removed; its neighbour in another folder stays.
    store->unshare("note", "top");
    EXPECT_EQ(store->notes(), QList<Note>{makeNote("no", "other")});
}

TEST_F(StoreTest, UnshareEndsOnAFolderCycle) {
    // Folders x and y are each other's parent, and z is its own. A walk down the tree that did not
    // remember visited folders would never end.
    store->put(makeFolder("x", "y"), std::nullopt, false);
    store->put(makeFolder("y", "x"), std::nullopt, false);
    store->put(makeFolder("z", "z"), std::nullopt, false);
    store->edit(makeNote("n", "y"), "{}");
    // Starting at x reaches y and the note in it, while z, which is not linked to them, stays.
    EXPECT_TRUE(store->unshare("folder", "x"));
    EXPECT_EQ(store->folders(), QList<Folder>{makeFolder("z", "z")});
    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_TRUE(store->unshare("folder", "z"));
    EXPECT_TRUE(store->folders().isEmpty());
}

TEST_F(StoreTest, NestedTransactionsCommitOnceAtTheOutermost) {
    RawDatabase other(path);
    bool innerOk = false;
    // Calls that write inside the body join this transaction, and so does the nested transaction()
    // call.
    const bool ok = store->transaction([&] {
        innerOk =
            store->transaction([&] { store->put(makeNote("inner"), std::nullopt, std::nullopt, true); });
        // Not yet visible to another connection: the inner call did not commit.
        EXPECT_EQ(other.column("SELECT COUNT(*) FROM notes"), "0");
        store->put(makeNote("outer"), std::nullopt, std::nullopt, true);
    });
    // The inner call reports success before anything is committed, so its result means only that
    // nothing has failed up to then.
    EXPECT_TRUE(innerOk);
    EXPECT_TRUE(ok);
    EXPECT_EQ(other.column("SELECT id FROM notes ORDER BY id"), "inner|outer");
}

TEST_F(StoreTest, AFailingStatementRollsTheWholeOutermostTransactionBack) {
    // The outbox gets an extra NOT NULL column behind the open store: every queued entry violates it.
    ASSERT_TRUE(RawDatabase(path).exec(
        "DROP TABLE outbox; CREATE TABLE outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
        "id TEXT NOT NULL, extra TEXT NOT NULL)"));

    // The store prints the SQL error to standard output. Capturing starts before the first failing
    // call so that the message can be checked.
    testing::internal::CaptureStdout();
    // The failure comes while queueing, yet the note and body written by the same edit must be
    // undone with it.
    EXPECT_FALSE(store->edit(makeNote("n"), "{}"));
    // Starts as true so that the false expected later can only come from the put.
    bool innerOk = true;
    const bool outerOk = store->transaction([&] {
        // Folder f is written before the failure and g after it. Neither may remain: the failed
        // put marks the whole outermost transaction, and later writes in the body cannot rescue
        // it.
        store->put(makeFolder("f"), std::nullopt, false);
        innerOk = store->put(makeNote("m"), std::nullopt, std::nullopt, true);
        store->put(makeFolder("g"), std::nullopt, false);
    });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(innerOk);
    EXPECT_FALSE(outerOk);
    EXPECT_NE(printed.find("NOT NULL constraint failed: outbox.extra"), std::string::npos) << printed;

    EXPECT_TRUE(store->notes().isEmpty());
    EXPECT_TRUE(store->folders().isEmpty());
    EXPECT_EQ(store->body("n"), std::nullopt);
    // The next transaction starts clean.
    EXPECT_TRUE(store->put(makeFolder("h"), std::nullopt, false));
    EXPECT_EQ(store->folders(), QList<Folder>{makeFolder("h")});
}

} // namespace
