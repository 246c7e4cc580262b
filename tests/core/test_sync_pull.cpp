// The pull against the local server: pages from the stored cursor, what each kind of entry does to the local
// tables, the bodies the store lacks, and the change mark.
#include "RawDatabase.h"
#include "SyncFixture.h"

#include <QJsonArray>
#include <QJsonDocument>

using LocalServer::Answer;
using LocalServer::Call;
using LocalServer::Fault;
using namespace SyncTesting;

namespace {

// Goes through the row's JSON text, so an entry built here carries the field names and number
// formats that the row's own json() writes.
QJsonObject rowOf(const JSON& row) {
    return QJsonDocument::fromJson(row.text().toUtf8()).object();
}

// A version or owner that is not given is left out of the entry instead of sent as zero or empty.
// The difference matters: an entry without an owner keeps the stored one, while a given owner
// replaces it. An empty owner therefore cannot be expressed through this helper.
QJsonObject noteEntry(const Note& n, std::optional<double> contentVersion = std::nullopt,
                      const QString& owner = {}) {
    QJsonObject entry{{"type", "note"}, {"row", rowOf(n.json())}};
    if (contentVersion) entry.insert("contentVersion", *contentVersion);
    if (!owner.isEmpty()) entry.insert("owner", owner);
    return entry;
}

// Fixture with one in-process server and one signed-in device. A test either lets the server's own
// pull answer, after placing rows with onSync, or replaces the pull by script() or define() to
// control each page. Handlers defined here and the test body share `asked`, which is why both go
// through `lock`.
class SyncPull : public testing::Test {
protected:
    // The pull answers the given pages in turn, then empty ones; the arguments of every request are kept.
    void script(const QList<QJsonObject>& pages) {
        // The page is picked by how many requests have been recorded, so `asked` has to be emptied
        // before a second script in the same test. With two old requests still in it, the first
        // new one would be number three and get pages[2], skipping two pages.
        server.define("query", "sync:pull", [this, pages](Call& call) {
            const std::lock_guard guard(lock);
            asked.append(call.args.toObject());
            const qsizetype i = asked.size() - 1;
            return Answer::success(i < pages.size() ? pages[i] : QJsonObject{{"entries", QJsonArray()}});
        });
    }
    // Returns a copy taken under the lock, so the caller can walk the list while a handler may
    // still be appending to it.
    QList<QJsonObject> requests() {
        const std::lock_guard guard(lock);
        return asked;
    }
    // Each put raises the body's version by one, so `times` is also the version the server ends up
    // with: three puts of the same text leave version 3.
    void serverBody(const QString& noteId, const QString& json, int times = 1) {
        onSync(server, [&](LocalServer::SyncModule& m) {
            for (int i = 0; i < times; ++i)
                m.putBody(user, noteId, json);
            return 0;
        });
    }
    // A sync whose body fetches all fail: the notes are stored and their bodies are not.
    void leaveBodiesUnfetched(qsizetype notes) {
        // The fault is narrowed to sync:getContent because the pull is a query too. Without that
        // the pull itself would fail and no note would be stored. It stays in force until
        // clearFaults(), however many bodies the run asks for.
        Fault down = Fault::make(Fault::Kind::status, "api/query", -1);
        down.function = "sync:getContent";
        server.addFault(down);
        // A failed ASSERT only leaves this helper, not the test that called it, so callers wrap
        // the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(device.sync().error);
        server.clearFaults();
        // The 100 is the most that is listed, so the check can only hold for up to 100 notes.
        ASSERT_EQ(device.store->missingBodies(100).size(), notes);
    }
    // Decks on the server for the next pull to bring, `count` of them.
    void serverDecks(int count) {
        onSync(server, [&](LocalServer::SyncModule& m) {
            for (int i = 0; i < count; ++i) {
                Deck d;
                d.id = newId();
                d.name = "Deck";
                d.createdAt = d.updatedAt = 1000;
                m.put(user, "deck", rowOf(d.json()));
            }
            return 0;
        });
    }
    // Ids come in the store's own order. Tests that expect several notes sort the list first or
    // compare just its size.
    QStringList noteIds() const {
        QStringList out;
        for (const Note& n : device.store->notes())
            out << n.id;
        return out;
    }

    // The server comes first because the device and the user id are initialised from it, and
    // members are destroyed in reverse, so the device is gone before the server it talks to.
    LocalServer::InProcess server;
    Device device{server, "ada@example.com"};
    QString user = userId(server, "ada@example.com");
    std::mutex lock;
    QList<QJsonObject> asked;
};

} // namespace

// Runs each script against an emptied store and compares three things: the cursors that were sent,
// the cursor left in the store and the error the run ended with.
TEST_F(SyncPull, PagesFollowTheCursor) {
    Store& store = *device.store;
    struct Case {
        const char* name;
        QList<QJsonObject> pages;
        QList<QJsonValue> cursorsSent;
        std::optional<QString> cursorKept;
        std::optional<NetError> error;
    };
    // Traced for the repeated cursor: the first request sends null and its page leaves "5"; the
    // second sends "5" and gets "5" back with more to come. Asking on would fetch the same page
    // forever, so the run ends with the cursor error and "5" stays stored. When a page claims more
    // but no cursor was ever given, there is nothing to ask with and the same error follows.
    const Case cases[] = {
        {"a fresh library asks from no cursor",
         {{{"entries", QJsonArray()}, {"cursor", "5"}}},
         {QJsonValue()},
         "5",
         std::nullopt},
        {"each page from the cursor the one before left",
         {{{"cursor", "5"}, {"hasMore", true}}, {{"cursor", "9"}}},
         {QJsonValue(), "5"},
         "9",
         std::nullopt},
        {"a page without a cursor keeps the stored one",
         {{{"cursor", "5"}, {"hasMore", true}}, {{"entries", QJsonArray()}}},
         {QJsonValue(), "5"},
         "5",
         std::nullopt},
        {"more pages but no cursor to ask with",
         {{{"hasMore", true}}},
         {QJsonValue()},
         std::nullopt,
         NetError::bad("pull cursor")},
        {"more pages but the same cursor again",
         {{{"cursor", "5"}, {"hasMore", true}}, {{"cursor", "5"}, {"hasMore", true}}},
         {QJsonValue(), "5"},
         "5",
         NetError::bad("pull cursor")},
        {"a reset forgets the cursor before its page",
         {{{"cursor", "5"}, {"hasMore", true}}, {{"reset", true}, {"cursor", "2"}}},
         {QJsonValue(), "5"},
         "2",
         std::nullopt},
        {"a reset without a cursor leaves none",
         {{{"cursor", "5"}, {"hasMore", true}}, {{"reset", true}}},
         {QJsonValue(), "5"},
         std::nullopt,
         std::nullopt},
        {"a reply of another shape is an empty page",
         {{{"entries", 5}, {"cursor", 7}}},
         {QJsonValue()},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the stored cursor along with the rows. Otherwise a case would begin from the
        // cursor the one before it left, and its first request would not send null.
        store.wipe();
        asked.clear();
        script(c.pages);
        const SyncRun run = device.sync();
        EXPECT_EQ(run.error, c.error);
        QList<QJsonValue> sent;
        for (const QJsonObject& r : requests()) {
            EXPECT_EQ(r.value("limit").toInt(), 200);
            // The key must be present even when there is no cursor yet. Its value is then null,
            // which differs from the undefined value that QJsonObject gives for a missing key.
            EXPECT_TRUE(r.contains("cursor"));
            sent << r.value("cursor");
        }
        EXPECT_EQ(sent, c.cursorsSent);
        EXPECT_EQ(store["cursor"], c.cursorKept);
    }
}

// The server here claims more pages without end, so only the limit of pages in a run stops the
// pull. Stopping there is no error: `more` is set, and the stored cursor lets the next run go on
// where this one ended.
TEST_F(SyncPull, TwoHundredPagesARunAndTheNextGoesOn) {
    server.define("query", "sync:pull", [this](Call& call) {
        const std::lock_guard guard(lock);
        asked.append(call.args.toObject());
        // A null cursor reads as an empty string and so as 0, which makes the first page leave "1"
        // and the 200th leave "200".
        const qint64 from = call.args.toObject().value("cursor").toString().toLongLong();
        return Answer::success(QJsonObject{{"cursor", QString::number(from + 1)}, {"hasMore", true}});
    });
    const SyncRun first = device.sync();
    EXPECT_EQ(first.error, std::nullopt);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(requests().size(), 200);
    EXPECT_EQ((*device.store)["cursor"], "200");
    device.sync();
    // Index 200 is the 201st request, the first one of the second run.
    EXPECT_EQ(requests()[200].value("cursor"), "200");
}

TEST_F(SyncPull, APageTheStoreRefusesEndsThePullBeforeAnythingAskedAfterIt) {
    // The next page is asked for while one is stored; a page the store refuses still ends the pull with the
    // store's error, whatever became of that request, and the cursor stays at the page before.
    Store& store = *device.store;
    // The trigger is part of the database file, so it also binds the store's own connection. It
    // makes one chosen insert fail inside SQLite while other notes are written as usual.
    RawDatabase(store.url().toLocalFile())
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON notes WHEN NEW.id = 'boom' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    server.define("query", "sync:pull", [this](Call& call) {
        const std::lock_guard guard(lock);
        asked.append(call.args.toObject());
        if (asked.size() == 1)
            return Answer::success(QJsonObject{
                {"entries", QJsonArray{noteEntry(note("a"))}}, {"cursor", "1"}, {"hasMore", true}});
        // "b" stands before "boom" in the page, so it is inserted before the refusal. That it is
        // missing at the end shows that a page is stored whole or not at all.
        if (asked.size() == 2)
            return Answer::success(
                QJsonObject{{"entries", QJsonArray{noteEntry(note("b")), noteEntry(note("boom"))}},
                            {"cursor", "2"},
                            {"hasMore", true}});
        // Whatever is asked after the second page is refused as well. This network error must not
        // take the place of the store's error.
        return Answer::refuse("UNAVAILABLE");
    });
    std::optional<Store::StoreError> failure;
    try {
        // The store's error leaves pull() as an exception, while a refused request is reported in
        // the run's `error`. That is why it is caught here instead of read from the result.
        device.pull();
    } catch (const Store::StoreError& error) {
        failure = error;
    }
    EXPECT_EQ(failure, Store::StoreError::unwritable("a pulled page was not stored"));
    EXPECT_EQ(noteIds(), QStringList{"a"});
    EXPECT_EQ(store["cursor"], "1");
    // At least two, not exactly two: the request for a third page may or may not have gone out
    // before the second page was refused.
    ASSERT_GE(requests().size(), 2);
    EXPECT_EQ(requests()[1].value("cursor"), "1");
}

TEST_F(SyncPull, ManyPagesStoreAsOneAfterTheOther) {
    // Pages are stored several to a transaction. What lands must be what storing each page alone, in order,
    // gives; and a page the store refuses keeps every page before it and its cursor, wherever it falls.
    constexpr int pageCount = 40;
    // Page i: two notes of its own, a card and a review; every fifth page renames the first note of the page
    // before it and purges that page's second note and its review, and brings its own review again with
    // another time (the first one stays), so that the order of the pages and of their entries shows.
    const auto pageAt = [](int i) {
        // Page 4 brings n4a, n4b, c4 and r4. Page 5 brings its own four entries, then r5 again
        // with time 5005, the new title of n4a and the purges of n4b and r4: eight entries.
        // Applied in another order, the purges or the new title would come before the rows they
        // act on and the tables would differ.
        QJsonArray entries;
        const QString tag = QString::number(i);
        entries << noteEntry(note("n" + tag + "a")) << noteEntry(note("n" + tag + "b"));
        Flashcard card;
        card.id = "c" + tag;
        card.deckId = "d";
        card.front = "front " + tag;
        entries << QJsonObject{{"type", "card"}, {"row", rowOf(card.json())}};
        ReviewLog review;
        review.id = "r" + tag;
        review.cardId = card.id;
        review.at = 1000 + i;
        entries << QJsonObject{{"type", "review"}, {"row", rowOf(review.json())}};
        if (i > 0 && i % 5 == 0) {
            review.at = 5000 + i;
            entries << QJsonObject{{"type", "review"}, {"row", rowOf(review.json())}};
            const QString before = QString::number(i - 1);
            entries << noteEntry(note("n" + before + "a", "Renamed on " + tag, 2000));
            entries << QJsonObject{{"type", "purged"}, {"kind", "note"}, {"id", "n" + before + "b"}};
            entries << QJsonObject{{"type", "purged"}, {"kind", "review"}, {"id", "r" + before}};
        }
        return QJsonObject{{"entries", entries}, {"cursor", tag}, {"hasMore", i + 1 < pageCount}};
    };
    QList<QJsonObject> pages;
    for (int i = 0; i < pageCount; ++i)
        pages << pageAt(i);
    // Reads the tables as text past the store's own readers, so that two stores compare row by
    // row. The outbox count is part of it because rows that were pulled must not be queued for
    // sending, and the cursor is added at the end.
    const auto tables = [](Store& s) {
        RawDatabase raw(s.url().toLocalFile());
        QStringList out;
        // COALESCE is needed because in SQL a NULL owner would turn the whole joined text into
        // NULL and hide every other difference in that row.
        for (const char* sql :
             {"SELECT id || row || COALESCE(owner, '') || contentVersion FROM notes ORDER BY id",
              "SELECT id || row FROM cards ORDER BY id", "SELECT id || row FROM reviews ORDER BY id",
              "SELECT COUNT(*) FROM outbox"})
            out << raw.column(sql);
        out << s["cursor"].value_or("none");
        return out;
    };

    // The plain answer: each page alone, in its own transaction, its cursor after it.
    Device plain(server, "bob@example.com");
    Store& one = *plain.store;
    {
        // Drives the engine by hand, with no request for a page: this store is only the reference
        // that the scripted pull is measured against.
        Net::Session session;
        Backend backend = plain.auth.backend(session);
        SyncEngine engine(one, backend);
        SyncReport report;
        for (const QJsonObject& page : pages) {
            // The page is written out as text and parsed again, so readPage gets it in the form in
            // which a reply arrives.
            const SyncEngine::PulledPage pulled = SyncEngine::readPage(
                *JSON::parse(QString::fromUtf8(QJsonDocument(page).toJson(QJsonDocument::Compact))));
            ASSERT_TRUE(engine.applyPage(pulled, false, report));
            // The cursor can be dereferenced because each page made by pageAt has one.
            one.set("cursor", *pulled.cursor);
        }
        // Four entries for each of the 40 pages and four more for pages 5, 10 and so on to 35,
        // seven of them since 39 / 5 is 7: 160 + 28 = 188. The repeated review counts although it
        // changes nothing.
        EXPECT_EQ(report.received, 4 * pageCount + 4 * ((pageCount - 1) / 5));
    }

    Store& store = *device.store;
    script(pages);
    const SyncRun run = device.pull();
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(run.report.received, 4 * pageCount + 4 * ((pageCount - 1) / 5));
    // The pull may group its pages as it likes, as long as rows, owners, versions, outbox and
    // cursor come out the same as with one transaction a page.
    EXPECT_EQ(tables(store), tables(one));
    EXPECT_EQ(store.notes().size(), one.notes().size());

    // A refused page among many: the pages before it are kept with their cursor, none from it on.
    RawDatabase(store.url().toLocalFile())
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON cards WHEN NEW.id = 'boom' "
              "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // Takes the first page, the last and runs of neighbours in between, so that the refused page
    // falls at different places among the pages stored together.
    for (const int refused : {0, 1, 7, 8, 9, 23, 24, 25, pageCount - 1}) {
        SCOPED_TRACE(refused);
        // Empties the rows and the cursor but leaves the trigger in place, so creating it once
        // serves all rounds.
        store.wipe();
        asked.clear();
        // A copy, so that the extra card of this round is not still in the pages of the next.
        QList<QJsonObject> refusing = pages;
        QJsonArray entries = refusing[refused]["entries"].toArray();
        Flashcard boom;
        boom.id = "boom";
        // The refused card is put last, after everything else in its page has been applied. Its
        // inserts, new titles and purges must all be undone with it.
        entries << QJsonObject{{"type", "card"}, {"row", rowOf(boom.json())}};
        refusing[refused]["entries"] = entries;
        script(refusing);
        std::optional<Store::StoreError> failure;
        try {
            device.pull();
        } catch (const Store::StoreError& error) {
            failure = error;
        }
        EXPECT_EQ(failure, Store::StoreError::unwritable("a pulled page was not stored"));
        // Page i leaves the cursor i, so with page 8 refused the cursor is "7" and the next run
        // would ask for page 8 again. With page 0 refused there is no cursor at all.
        EXPECT_EQ(store["cursor"],
                  refused == 0 ? std::nullopt : std::optional<QString>(QString::number(refused - 1)));
        QStringList cards;
        for (const Flashcard& card : store.cards())
            cards << card.id;
        // Sorted as text, where "c10" comes before "c2". The expected ids are sorted the same way
        // below, so only the contents are compared.
        cards.sort();
        QStringList reviews;
        for (const ReviewLog& review : store.reviews())
            reviews << review.id;
        reviews.sort();
        QStringList expected;
        QStringList expectedReviews;
        for (int i = 0; i < refused; ++i) {
            expected << "c" + QString::number(i);
            // Review i is purged by page i + 1 when that number is a multiple of five, but only if
            // that page was stored. With page 25 refused, r4, r9, r14 and r19 are gone while r24
            // stays, because its purge was in the refused page.
            if (i + 1 >= refused || (i + 1) % 5 != 0) expectedReviews << "r" + QString::number(i);
        }
        expected.sort();
        expectedReviews.sort();
        EXPECT_EQ(cards, expected);
        EXPECT_EQ(reviews, expectedReviews);
    }
}

// Each case prepares an emptied store, pulls a single page of entries and checks the rows, the
// number of entries counted as received and the rows named as touched. The last two can differ:
// one entry may touch several rows, or count without touching one.
TEST_F(SyncPull, EntriesApplyUnlessALocalChangeWaits) {
    Store& store = *device.store;
    struct Case {
        const char* name;
        std::function<void(Store&)> before;
        QJsonArray entries;
        std::function<void(Store&)> check;
        qint64 received;
        QStringList touched; // the rows the run names as written, sorted
    };
    Note theirs = note("n", "Theirs", 5000);
    ReviewLog review;
    review.id = "r";
    review.cardId = "c";
    review.at = 1000;
    const QJsonObject reviewEntry{{"type", "review"}, {"row", rowOf(review.json())}};
    // The rule behind the note cases is that a waiting change to the row protects the row, whether
    // it is queued or held, while a waiting change to the text does not. A purge is stronger than
    // either and removes the row anyway.
    const Case cases[] = {
        {"a record is written",
         {},
         {noteEntry(theirs)},
         [](Store& s) { EXPECT_EQ(s.note("n")->title, "Theirs"); },
         1,
         {"note n"}},
        {"a note with a change of its own queued is passed over",
         [](Store& s) { s.put(note("n", "Mine"), std::nullopt, std::nullopt, true); },
         {noteEntry(theirs)},
         [](Store& s) { EXPECT_EQ(s.note("n")->title, "Mine"); },
         0,
         {}},
        {"a note whose change is held is passed over too",
         [](Store& s) {
             // Holding needs the sequence number of a queued change, so the put has to queue one
             // first; it is the only one in the outbox.
             s.put(note("n", "Mine"), std::nullopt, std::nullopt, true);
             s.hold({s.outbox(1)[0].seq}, "PLAN_LIMIT");
         },
         {noteEntry(theirs)},
         [](Store& s) { EXPECT_EQ(s.note("n")->title, "Mine"); },
         0,
         {}},
        {"only its text queued: the row is written",
         [](Store& s) {
             s.edit(note("n", "Mine"), docText({"mine"}));
             // An edit queues the text first and the row second. Marking index 1 as sent therefore
             // leaves just the text waiting.
             s.sent({s.outbox(10)[1].seq});
         },
         {noteEntry(theirs, 4)},
         [](Store& s) {
             // The title and the server's content version are both taken over although the text
             // typed here is still in the queue.
             EXPECT_EQ(s.note("n")->title, "Theirs");
             EXPECT_EQ(s.contentVersion("n"), 4);
         },
         1,
         {"note n"}},
        {"owner absent keeps the stored one, given replaces it",
         [](Store& s) {
             // Both folders start with the owner alice, so the expected "alice|bob" shows in one
             // line that f kept its owner and g got the new one.
             s.put(folder("f"), "alice", false);
             s.put(folder("g"), "alice", false);
         },
         {QJsonObject{{"type", "folder"}, {"row", rowOf(folder("f").json())}},
          QJsonObject{{"type", "folder"}, {"row", rowOf(folder("g").json())}, {"owner", "bob"}}},
         [](Store& s) {
             RawDatabase raw(s.url().toLocalFile());
             EXPECT_EQ(raw.column("SELECT owner FROM folders ORDER BY id"), "alice|bob");
         },
         2,
         {"folder f", "folder g"}},
        {"a review already here stays as it is, and counts",
         [&](Store& s) { s.put(review, false); },
         {reviewEntry},
         [&](Store& s) { EXPECT_EQ(s.reviews(), QList<ReviewLog>{review}); },
         1,
         {"review r"}},
        {"a purge goes through a queued change",
         [](Store& s) {
             Flashcard card;
             card.id = "c";
             s.put(QList<Flashcard>{card}, true);
         },
         {QJsonObject{{"type", "purged"}, {"kind", "card"}, {"id", "c"}}},
         [](Store& s) {
             EXPECT_TRUE(s.cards().isEmpty());
             EXPECT_EQ(s.pendingCount(), 1); // dead now: the next push drops it
         },
         1,
         {"card c"}},
        {"an unshared folder goes with everything below it",
         [](Store& s) {
             // The note lies two levels down, in sub inside top, so removing only the direct
             // children would leave it behind. The note "out" is in no folder and must survive.
             s.put(folder("top"), std::nullopt, false);
             s.put(folder("sub", "top"), std::nullopt, false);
             Note inside = note("in");
             inside.folderId = "sub";
             s.put(inside, std::nullopt, std::nullopt, false);
             s.put(note("out"), std::nullopt, std::nullopt, false);
         },
         {QJsonObject{{"type", "unshared"}, {"rootKind", "folder"}, {"rootId", "top"}}},
         [](Store& s) {
             // One entry, so one received, though three rows go and all three are named as
             // touched.
             EXPECT_TRUE(s.folders().isEmpty());
             ASSERT_EQ(s.notes().size(), 1);
             EXPECT_EQ(s.notes()[0].id, "out");
         },
         1,
         {"folder sub", "folder top", "note in"}},
        {"entries of the wrong shape are ignored; rows the reader rejects count",
         {},
         {5, QJsonObject{{"type", 3}}, QJsonObject{{"type", "note"}, {"row", 5}},
          QJsonObject{{"type", "note"}, {"row", QJsonObject{{"id", "bad"}}}},
          QJsonObject{{"type", "purged"}, {"kind", "note"}}, QJsonObject{{"type", "tag"}},
          // A record type is its exact name.
          QJsonObject{{"type", "Note"}, {"row", rowOf(theirs.json())}},
          QJsonObject{{"type", "notes"}, {"row", rowOf(theirs.json())}},
          QJsonObject{{"type", "revie"}, {"row", rowOf(review.json())}}},
         [](Store& s) {
             // The single entry counted is the note whose row has nothing but an id: its shape is
             // right and its content is rejected. The others have no usable type, row or id and
             // are skipped before they are counted.
             EXPECT_TRUE(s.notes().isEmpty());
             EXPECT_TRUE(s.reviews().isEmpty());
         },
         1,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.wipe();
        store.forgetSeen();
        // Clears the held changes too, so that the case that holds a change of note n leaves
        // nothing behind for later cases with the same id.
        RawDatabase(store.url().toLocalFile()).exec("DELETE FROM held");
        asked.clear();
        if (c.before) c.before(store);
        // A page without a cursor and without hasMore, so the pull is over after one request.
        script({{{"entries", c.entries}}});
        const SyncRun run = device.pull();
        EXPECT_EQ(run.report.received, c.received);
        c.check(store);
        QStringList touched;
        for (const auto& [kind, id] : run.touched.rows)
            touched << kind + u' ' + id;
        touched.sort();
        EXPECT_EQ(touched, c.touched);
        // The rows are named one by one here, so the run must not fall back on saying that
        // everything changed.
        EXPECT_FALSE(run.touched.everything);
    }
}

// The version in a pulled entry only decides whether a fetch is needed. The version stored with
// the body is the one the fetch returned.
TEST_F(SyncPull, BodiesAreFetchedWhenTheStoredOneIsOlder) {
    Store& store = *device.store;
    serverBody("n", docText({"v3"}), 3);
    struct Case {
        const char* name;
        std::function<void(Store&)> before;
        double contentVersion;
        QString body;
        qint64 bodies;
    };
    // With the server at version 3, a stored 3 against an entry's 3 fetches nothing, and a stored
    // 2 does. The case without a body says 1 in its entry and still ends at 3, because the fetch
    // brings the server's current text. Text that waits to be sent is kept whatever the versions
    // say, since a fetch would overwrite what was typed.
    const Case cases[] = {
        {"same version: nothing fetched", [](Store& s) { s.adopt("n", docText({"mine"}), 3); }, 3,
         docText({"mine"}), 0},
        {"older stored body: fetched with the version the body came with",
         [](Store& s) { s.adopt("n", docText({"mine"}), 2); }, 3, docText({"v3"}), 1},
        {"no body and version 0: nothing", {}, 0, QString(), 0},
        {"no body: fetched", {}, 1, docText({"v3"}), 1},
        {"its text queued: never fetched",
         [](Store& s) {
             // The edit queues text and row; taking the row out as sent leaves the state under
             // test, in which only the text waits.
             s.edit(note("n"), docText({"typing"}));
             s.sent({s.outbox(10)[1].seq});
         },
         3, docText({"typing"}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.wipe();
        asked.clear();
        if (c.before) c.before(store);
        script({{{"entries", QJsonArray{noteEntry(note("n"), c.contentVersion)}}}});
        const SyncRun run = device.pull();
        EXPECT_EQ(run.report.bodies, c.bodies);
        EXPECT_EQ(device.body("n"), c.body);
        if (c.bodies) {
            EXPECT_EQ(store.body("n")->version, 3);
        }
        // A fetched body is named under the kind "content", apart from its note's row, and only if
        // a fetch took place.
        EXPECT_EQ(run.touched.rows.contains(std::pair<QString, QString>("content", "n")), c.bodies > 0);
    }
}

// Rows are stored before their bodies are fetched, and the store itself knows which bodies it
// lacks. A later run can therefore fetch them although the pull does not bring their rows again.
TEST_F(SyncPull, BodiesLeftBehindByAFailedRunComeWithTheNext) {
    for (const char* id : {"a", "b", "c"}) {
        onSync(server, [&](LocalServer::SyncModule& m) {
            m.put(user, "note", rowOf(note(id).json()));
            return 0;
        });
        serverBody(id, docText({id}));
    }
    // The first body fetch fails: the run ends, the rows stay.
    Fault drop = Fault::make(Fault::Kind::status, "api/query");
    drop.function = "sync:getContent";
    server.addFault(drop);
    const SyncRun failed = device.sync();
    EXPECT_TRUE(failed.error);
    EXPECT_EQ(failed.report.received, 3);
    EXPECT_EQ(device.store->missingBodies(10).size(), 3);
    EXPECT_TRUE(device.store->bodyMissing("a"));

    // Two bodies a run: the rest says so, and the run after fetches it.
    SyncEngine::Options two;
    // Three bodies at two a run: the second run fetches two and reports more, the third fetches
    // the last one and reports that nothing is left.
    two.bodiesPerRun = 2;
    const SyncRun second = device.sync(two);
    EXPECT_EQ(second.error, std::nullopt);
    EXPECT_EQ(second.report.bodies, 2);
    EXPECT_TRUE(second.more);
    const SyncRun third = device.sync(two);
    EXPECT_EQ(third.report.bodies, 1);
    EXPECT_FALSE(third.more);
    for (const char* id : {"a", "b", "c"})
        EXPECT_EQ(device.body(id), docText({id}));
}

TEST_F(SyncPull, AFailedFetchAmongSeveralOutLeavesItsNoteAndThoseAfterItForTheNextRun) {
    // Several fetches are out at once: the bodies asked before the failed one are stored, none after it,
    // and the next run fetches the rest. Bodies the store lacked before a run are fetched between the pages
    // of its pull; one failing there still lets the pull end, and the run fails after it.
    constexpr int notes = 12;
    QStringList ids;
    for (int i = 0; i < notes; ++i) {
        // The numbers are padded to two digits so that the ids sort as text in the order they were
        // made, n00 to n11. The test relies on this when it takes the first five as those fetched
        // before the failing one.
        ids << QStringLiteral("n%1").arg(i, 2, 10, QLatin1Char('0'));
        onSync(server, [&](LocalServer::SyncModule& m) {
            m.put(user, "note", rowOf(note(ids.last()).json()));
            return 0;
        });
        // Versions go 1, 2, 3 and round again, so a body stored with another note's version would
        // show in most places.
        serverBody(ids.last(), docText({ids.last()}), 1 + i % 3);
    }
    // Fails once for the note given, answers as the backend does otherwise.
    const auto failOnce = [this](const QString& failing) {
        // The flag is shared because the handler may be copied, and every copy has to know that
        // the failure has already happened.
        auto failed = std::make_shared<bool>(false);
        server.define("query", "sync:getContent", [failing, failed](Call& call) {
            const QString id = call.args.toObject().value("noteId").toString();
            // The exchange runs only when the id matches, so requests for other notes do not use
            // up the failure. The first request for the failing note finds false and is refused;
            // later ones find true and are answered.
            if (id == failing && !std::exchange(*failed, true)) return Answer::refuse("UNAVAILABLE");
            const auto body = call.server.module<LocalServer::SyncModule>()->body(call.user, id);
            if (!body) return Answer::success();
            return Answer::success(QJsonObject{{"json", body->json}, {"version", double(body->version)}});
        });
    };
    const auto stored = [&] {
        QStringList out;
        for (const QString& id : ids)
            if (!device.store->bodyMissing(id)) out << id;
        return out;
    };
    const auto serverVersion = [&](const QString& id) {
        return onSync(server, [&](LocalServer::SyncModule& m) { return m.body(user, id)->version; });
    };
    struct Case {
        const char* name;
        bool bodiesBeforeThePull; // the notes are stored, their bodies not, and the pull has pages to go
    };
    // The same failure is tried at the two points where bodies are fetched: after the pull, for
    // notes it has just brought, and during it, for notes that an earlier run left without a body.
    for (const Case c : {Case{"after the pull", false}, Case{"between the pages of the pull", true}}) {
        SCOPED_TRACE(c.name);
        device.store->wipe();
        server.clearFaults();
        if (c.bodiesBeforeThePull) {
            ASSERT_NO_FATAL_FAILURE(leaveBodiesUnfetched(notes));
            serverDecks(2 * SyncEngine::pullLimit + 10); // three more pages of records to pull
        }
        // Set only after the bodies were left unfetched, so that the one failure is kept for the
        // run under test.
        failOnce(ids[5]);
        const SyncRun failed = device.sync();
        ASSERT_TRUE(failed.error);
        EXPECT_EQ(failed.error->code(), "UNAVAILABLE");
        // n00 to n04 are stored. Bodies after n05 may have been answered already, but they are not
        // stored, which keeps what is missing one unbroken tail.
        EXPECT_EQ(stored(), ids.mid(0, 5));
        EXPECT_EQ(failed.report.bodies, 5);
        // The pull went to its end all the same.
        EXPECT_EQ(device.store->decks().size(), c.bodiesBeforeThePull ? 2 * SyncEngine::pullLimit + 10 : 0);

        const SyncRun next = device.sync();
        EXPECT_EQ(next.error, std::nullopt);
        // Twelve less the five already stored: seven, the failed one among them, which is answered
        // this time.
        EXPECT_EQ(next.report.bodies, notes - 5);
        EXPECT_EQ(stored(), ids);
        for (const QString& id : ids) {
            EXPECT_EQ(device.body(id), docText({id}));
            EXPECT_EQ(device.store->body(id)->version, serverVersion(id));
        }
        // Takes the decks off the server again and syncs, so that whatever runs after this case
        // does not pull them.
        onSync(server, [&](LocalServer::SyncModule& m) {
            for (const QJsonObject& deck : m.rows(user, "deck"))
                m.purge(user, "deck", deck.value("id").toString());
            return 0;
        });
        device.sync();
    }
}

TEST_F(SyncPull, TextSavedWhileItsBodyIsFetchedBetweenPagesWinsAndIsSent) {
    // Bodies the store lacks are fetched and stored between the pages of a long pull. A note saved locally
    // after its fetch was asked for keeps the saved text, its change is sent, and the other bodies land.
    constexpr int notes = 9;
    QStringList ids;
    for (int i = 0; i < notes; ++i) {
        ids << QStringLiteral("n%1").arg(i);
        onSync(server, [&](LocalServer::SyncModule& m) {
            m.put(user, "note", rowOf(note(ids.last()).json()));
            return 0;
        });
        serverBody(ids.last(), docText({"server " + ids.last()}));
    }
    ASSERT_NO_FATAL_FAILURE(leaveBodiesUnfetched(notes));
    // Ten pages' worth of decks keep the pull going long enough for the fetches to be answered and
    // stored while it runs.
    serverDecks(10 * SyncEngine::pullLimit);
    // Every third note is saved here while the backend answers its fetch.
    const auto saved = [&](const QString& id) { return ids.indexOf(id) % 3 == 1; };
    Store& store = *device.store;
    // Atomic because the handler reads it while answering requests and the test body clears it.
    std::atomic<bool> saving = true;
    server.define("query", "sync:getContent", [&](Call& call) {
        const QString id = call.args.toObject().value("noteId").toString();
        const auto body = call.server.module<LocalServer::SyncModule>()->body(call.user, id);
        // Typed over the backend's version, so that the push takes it.
        if (saving && saved(id)) {
            // Saving inside the handler puts the edit at the critical moment: the fetch has been
            // asked for and its answer has not arrived. The answer must then be dropped instead of
            // written over the new text.
            EXPECT_TRUE(store.edit(note(id), docText({"local " + id}), body->version));
        }
        return Answer::success(QJsonObject{{"json", body->json}, {"version", double(body->version)}});
    });
    // Only a pull, so the saved texts are still queued afterwards and can be checked before
    // anything is sent.
    const SyncRun run = device.pull();
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_EQ(store.decks().size(), 10 * SyncEngine::pullLimit);
    // Indices 1, 4 and 7 are saved locally, so six of the nine fetched bodies are stored and
    // counted.
    EXPECT_EQ(run.report.bodies, notes - notes / 3);
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(device.body(id), docText({(saved(id) ? "local " : "server ") + id}));
        EXPECT_EQ(store.hasPending("content", id), saved(id));
    }
    // Stops the handler from saving again, so that the sync below sends the texts from before and
    // adds no new ones.
    saving = false;
    EXPECT_EQ(device.sync().error, std::nullopt);
    for (const QString& id : ids)
        EXPECT_EQ(onSync(server, [&](LocalServer::SyncModule& m) { return m.body(user, id)->json; }),
                  docText({(saved(id) ? "local " : "server ") + id}));
}

// After a reset the pull lists everything the server still has. A local record that is not in the
// list and has no change waiting is queued instead of deleted, so a server that lost data gets it
// back.
TEST_F(SyncPull, AResetRePullKeepsWhatTheServerNoLongerHasAndQueuesIt) {
    Store& store = *device.store;
    for (const char* id : {"kept", "gone", "mine"})
        onSync(server, [&](LocalServer::SyncModule& m) {
            m.put(user, "note", rowOf(note(id).json()));
            return 0;
        });
    ASSERT_EQ(device.sync().report.received, 3);
    // The server loses two records without telling, and then every cursor; one of them changed here
    // meanwhile.
    onSync(server, [&](LocalServer::SyncModule& m) {
        m.purge(user, "note", "gone");
        m.purge(user, "note", "mine");
        m.forgetCursors(user);
        // With no notes allowed, the changes to "mine" and "new" are refused and held during this
        // run. That is why they are absent from the queue below, where only "gone" is listed.
        m.limits[user].notes = 0; // the local change cannot go up yet
        return 0;
    });
    store.put(note("mine", "Changed here", 9000), std::nullopt, std::nullopt, true);
    store.put(note("new", "New here"), std::nullopt, std::nullopt, true);
    server.define("query", "sync:pull", [&](Call& call) {
        // The purges are forgotten along with the cursors: only the reset tells.
        QJsonObject reply{{"reset", true},
                          {"entries", QJsonArray{noteEntry(note("kept"))}},
                          {"cursor", "1"},
                          {"hasMore", false}};
        Q_UNUSED(call);
        return Answer::success(reply);
    });
    const SyncRun run = device.sync();
    EXPECT_EQ(run.error, std::nullopt);
    QStringList ids = noteIds();
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"gone", "kept", "mine", "new"}));
    EXPECT_EQ(device.queued(), QStringList{"note gone"}); // held and queued changes go up as they are
    EXPECT_TRUE(run.more);                                // so that the next pass sends it at once
    // The mark of a reset under way must be gone once the pull has finished; left behind, it would
    // make a later ordinary pull count as part of the reset.
    EXPECT_FALSE(store["pullReset"]);
}

// The reset begins in one run and ends in the next. What the first run saw has to be remembered
// between them: if it were not, "stays" would be missing from the second run's page and be queued
// along with "old".
TEST_F(SyncPull, AResetSpreadOverRunsEndsTheSameWay) {
    Store& store = *device.store;
    store.put(note("old"), std::nullopt, std::nullopt, false);
    store.put(note("stays"), std::nullopt, std::nullopt, false);
    int calls = 0;
    // Call 1 starts the reset and promises more, call 2 fails and ends the first run, and call 3
    // belongs to the second run and completes the list.
    server.define("query", "sync:pull", [&calls](Call&) {
        ++calls;
        if (calls == 1)
            return Answer::success(QJsonObject{{"reset", true},
                                               {"entries", QJsonArray{noteEntry(note("stays"))}},
                                               {"cursor", "1"},
                                               {"hasMore", true}});
        if (calls == 2) return Answer::refuse("BUSY", "", 503);
        return Answer::success(QJsonObject{{"entries", QJsonArray()}, {"cursor", "2"}, {"hasMore", false}});
    });
    EXPECT_EQ(device.sync().error, NetError::refused("BUSY", ""));
    EXPECT_TRUE(device.queued().isEmpty()); // nothing queued before the re-pull ends
    EXPECT_EQ(device.sync().error, std::nullopt);
    EXPECT_EQ(noteIds().size(), 2);
    // Both notes are still here, and only the one that no page of the reset named is queued.
    EXPECT_EQ(device.queued(), QStringList{"note old"});
}

TEST_F(SyncPull, AServerRestoredFromAnOlderCopyGetsTheNewerRecordsBack) {
    Store& store = *device.store;
    store.edit(note("old"), docText({"old"}));
    ASSERT_EQ(device.sync().error, std::nullopt);
    // The copy holds "old" at version 1 and knows nothing of the folder, of "newer" or of the
    // second edit.
    const QJsonValue backup = onSync(server, [](LocalServer::SyncModule& m) { return m.save(); });
    store.put(folder("f"), std::nullopt, true);
    store.edit(note("newer"), docText({"newer"}));
    store.edit(note("old", "A note", 2000), docText({"old", "edited"}));
    ASSERT_EQ(device.sync().error, std::nullopt);
    // Confirms that both texts had reached the server, so that what follows is about data the
    // server had and lost, not about changes that were still unsent.
    ASSERT_EQ(store.body("newer")->version, 1);
    ASSERT_EQ(store.body("old")->version, 2);

    // Everything after the copy is gone from the server, every cursor with it.
    onSync(server, [&](LocalServer::SyncModule& m) {
        m.load(backup);
        return 0;
    });
    const SyncRun run = device.sync();
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_TRUE(run.more);
    // The older note's text goes up again on the version the server has; its row is the server's again.
    EXPECT_EQ(device.queued(), (QStringList{"content old", "folder f", "content newer", "note newer"}));
    // Keeping version 1 would claim a text the restored server does not have, so the version goes
    // back to 0.
    EXPECT_EQ(store.body("newer")->version, 0); // new to the server: its text goes up as new
    EXPECT_EQ(device.sync().error, std::nullopt);
    EXPECT_TRUE(device.queued().isEmpty());
    EXPECT_EQ(device.body("newer"), docText({"newer"}));
    EXPECT_EQ(device.body("old"), docText({"old", "edited"}));
    EXPECT_EQ(onSync(server, [&](LocalServer::SyncModule& m) { return m.body(user, "old")->json; }),
              docText({"old", "edited"}));
    EXPECT_TRUE(onSync(server, [&](LocalServer::SyncModule& m) { return m.row(user, "folder", "f"); }));
    EXPECT_EQ(onSync(server, [&](LocalServer::SyncModule& m) { return m.body(user, "newer")->json; }),
              docText({"newer"}));
    // A further run finds nothing to send or fetch, which shows that the two sides have settled
    // and do not keep passing the same records back and forth.
    EXPECT_EQ(device.sync().report, SyncReport{});
}

// Asking for the mark does not store it. The caller keeps it explicitly, so a mark can be compared
// first and kept only once the work it stands for is done.
TEST_F(SyncPull, TheChangeMarkIsComparedAndKeptOnlyWhenAsked) {
    Store& store = *device.store;
    Net::Session session;
    Backend backend = device.auth.backend(session);
    SyncEngine engine(store, backend);
    const QString first = engine.changeMark();
    EXPECT_TRUE(engine.isNewMark(first)); // nothing kept yet
    engine.keepMark(first);
    EXPECT_FALSE(engine.isNewMark(engine.changeMark()));
    onSync(server, [&](LocalServer::SyncModule& m) {
        m.put(user, "folder", rowOf(folder("f").json()));
        return 0;
    });
    EXPECT_TRUE(engine.isNewMark(engine.changeMark()));
    // Any difference counts, the order of an object's members too.
    engine.keepMark(R"({"a":1,"b":2})");
    EXPECT_TRUE(engine.isNewMark(R"({"b":2,"a":1})"));
    store.wipe();
    // The same mark was just kept, yet it counts as new: wiping the store drops it too, so an
    // emptied library does not take itself for up to date.
    EXPECT_TRUE(engine.isNewMark(R"({"a":1,"b":2})"));

    server.addFault(Fault::make(Fault::Kind::dropBefore, "api/query", 2));
    // A lost connection reaches the caller as an error instead of a mark, so it cannot be mistaken
    // for an unchanged server.
    EXPECT_EQ(failure([&] { engine.changeMark(); }), NetError::offline());
}
