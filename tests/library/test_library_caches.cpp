// What the library keeps between calls must always equal what a fresh computation from the store gives.
// Random runs of local writes and outside (sync) writes are checked after every step against answers computed
// the slow way; and the mirrors are checked against the store through the awkward rows a sync can leave
// behind.
#include "LibraryFixture.h"
#include "NoteScan.h"
#include "OutsideSQL.h"

#include "Cards.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {
constexpr double day = 86'400'000;

// The first column of the first row of a query, as a number.
qint64 outsideCount(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    qint64 count = -1;
    if (sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

double startOfDay(double ms) {
    return double(QDateTime::fromMSecsSinceEpoch(qint64(ms)).date().startOfDay().toMSecsSinceEpoch());
}

} // namespace

class LibraryCaches : public LibraryFixture {
protected:
    // The notes of a place, filtered and ordered the slow way.
    QList<Note> expectedNotes(const Place& place, const QString& query, NoteSort sort) const {
        return scanNotes(*library, place, query, sort);
    }

    QList<Flashcard> expectedCards(const std::optional<QString>& deck) const {
        QSet<QString> trashed;
        for (const Note& n : library->notes())
            if (n.deletedAt) trashed.insert(n.id);
        QList<Flashcard> out;
        for (const Flashcard& c : library->cards())
            if (!c.deletedAt && !(c.noteId && trashed.contains(*c.noteId)) && (!deck || c.deckId == deck))
                out.append(c);
        return out;
    }

    // From the store: asking the library for every review would make it hold them all, which it otherwise
    // never does.
    qint64 expectedSeen(const std::optional<QString>& deck) const {
        const double start = startOfDay(nowMs());
        qint64 seen = 0;
        for (const ReviewLog& r : store->reviews())
            if (r.at >= start && r.prevState == 0 && (!deck || r.deckId == deck)) ++seen;
        return seen;
    }

    QList<Flashcard> expectedQueue(const std::optional<QString>& deck, double now) const {
        qint64 perDay = 20;
        if (deck)
            for (const Deck& d : library->decks())
                if (d.id == *deck) {
                    perDay = d.newPerDay;
                    break;
                }
        return Cards::queue(expectedCards(deck), now, perDay, expectedSeen(deck), startOfDay(now) + day);
    }

    void checkNotes(const QString& query) const {
        QList<Place> places{Place::all(), Place::trash(), Place::root()};
        for (const Folder& f : library->folders())
            places.append(Place::folder(f.id));
        for (const Place& place : places) {
            ASSERT_EQ(library->noteCount(place), expectedNotes(place, {}, NoteSort::edited).size())
                << "place " << int(place.kind);
            for (NoteSort sort : {NoteSort::edited, NoteSort::yours})
                for (const QString& q : {QString(), query})
                    ASSERT_EQ(ids(library->notes(place, q, sort)), ids(expectedNotes(place, q, sort)))
                        << "place " << int(place.kind) << " sort " << int(sort) << " query "
                        << q.toStdString();
        }
        // The first few of each list, the rest not yet in order, kept from step to step (in title order
        // nothing else asks for them), against a library that reads the store afresh.
        const Library fresh(store);
        for (const Place& place : places)
            for (NoteSort sort : allNoteSorts)
                for (qsizetype first : {2, 5})
                    ASSERT_EQ(ids(library->notes(place, {}, sort, first)),
                              ids(fresh.notes(place, {}, sort, first)))
                        << "place " << int(place.kind) << " sort " << int(sort) << " first " << first;
        QHash<QString, qsizetype> counts;
        for (const Note& n : library->notes())
            if (!n.deletedAt && n.folderId) ++counts[*n.folderId];
        ASSERT_EQ(library->noteCounts(), counts);
        ASSERT_EQ(library->liveNoteCount(), std::count_if(library->notes().begin(), library->notes().end(),
                                                          [](const Note& n) { return !n.deletedAt; }));
        ASSERT_EQ(library->notes(Place::all(), {}, NoteSort::title).size(),
                  expectedNotes(Place::all(), {}, NoteSort::edited).size());
    }

    // Without the queues, their indexes stay as the counts leave them (not put in order) from one step to the
    // next; without the decks, nothing is asked by deck, so the writes until then find nothing filed by deck.
    void checkCards(bool queues = true, bool byDeck = true) const {
        ASSERT_TRUE(library->liveCards() == expectedCards(std::nullopt));
        QList<std::optional<QString>> decks{std::nullopt};
        if (byDeck)
            for (const Deck& d : library->decks())
                decks.append(d.id);
        for (const auto& deck : decks) {
            ASSERT_TRUE(library->cards(deck) == expectedCards(deck));
            ASSERT_EQ(library->newSeenToday(deck), expectedSeen(deck));
            for (double ahead : {0.0, 30'000.0, 3'600'000.0, day}) {
                const QList<Flashcard> expected = expectedQueue(deck, clock + ahead);
                ASSERT_EQ(library->dueCount(deck, clock + ahead), expected.size());
                // The head alone, asked before and after the whole queue put its lists in order.
                const auto head = expected.isEmpty() ? std::nullopt : std::optional(expected.first());
                ASSERT_TRUE(library->firstDue(deck, clock + ahead) == head);
                if (!queues) continue;
                ASSERT_TRUE(library->queue(deck, clock + ahead) == expected);
                ASSERT_TRUE(library->firstDue(deck, clock + ahead) == head);
            }
        }
    }

    // What a library just made from the store answers first, as a start asks it: the count and the first
    // card of every deck together, then of each deck, then the counts of cards. Made from the store alone,
    // and from a first reading whose cards it takes when first asked, as the program's start makes it.
    void checkFirstAnswers() const {
        for (const bool fromReading : {false, true}) {
            SCOPED_TRACE(fromReading);
            const auto fresh = fromReading ? std::make_unique<Library>(Library::beginFirstReading(store))
                                           : std::make_unique<Library>(store);
            ASSERT_EQ(fresh->dueCount(std::nullopt, clock), expectedQueue(std::nullopt, clock).size());
            const QList<Flashcard> expected = expectedQueue(std::nullopt, clock);
            ASSERT_TRUE(fresh->firstDue(std::nullopt, clock) ==
                        (expected.isEmpty() ? std::nullopt : std::optional(expected.first())));
            ASSERT_EQ(fresh->liveCardCount(), expectedCards(std::nullopt).size());
            for (const Deck& d : library->decks()) {
                const QList<Flashcard> queue = expectedQueue(d.id, clock);
                ASSERT_EQ(fresh->dueCount(d.id, clock), queue.size());
                ASSERT_TRUE(fresh->firstDue(d.id, clock) ==
                            (queue.isEmpty() ? std::nullopt : std::optional(queue.first())));
                ASSERT_EQ(fresh->cardCount(d.id), expectedCards(d.id).size());
            }
        }
    }

    // A sync's write of a row, then its reload, or its refresh of the rows it wrote.
    void syncNote(const std::function<void(Note&)>& change) {
        if (library->notes().isEmpty()) return;
        Note n = library->notes()[random.bounded(int(library->notes().size()))];
        change(n);
        store->put(n, QStringLiteral("server"), 1, false);
        afterSync({{QStringLiteral("note"), n.id}});
    }

    void afterSync(const QList<std::pair<QString, QString>>& written) {
        if (random.bounded(2)) {
            library->reload(false);
            return;
        }
        Library::RowChanges changes;
        for (const auto& [kind, id] : written)
            changes.add(kind, id);
        library->refresh(changes);
    }

    template <typename Record> QString pick(const QList<Record>& records) {
        return records.isEmpty() ? QStringLiteral("none") : records[random.bounded(int(records.size()))].id;
    }

    QRandomGenerator random{29};
};

TEST_F(LibraryCaches, NoteListsFollowEveryKindOfWrite) {
    const QStringList words{"alpha", "Beta", "gamma", "délta", "مدرسة"};
    for (int step = 0; step < 250; ++step) {
        clock += random.bounded(5000);
        const std::optional<QString> folder = library->folders().isEmpty() || random.bounded(3) == 0
                                                  ? std::nullopt
                                                  : std::optional(pick(library->folders()));
        const QString word = words[random.bounded(int(words.size()))];
        switch (random.bounded(14)) {
        case 0:
        case 1:
            library->newNote(folder, word);
            break;
        case 12:
            library->moveNotes({pick(library->notes()), pick(library->notes())}, folder);
            break;
        case 13:
            library->purgeNote(pick(library->notes()));
            break;
        case 2:
        case 3:
            library->save(pick(library->notes()), word,
                          doc({words[random.bounded(int(words.size()))], word}));
            break;
        case 4:
            library->setDeleted(pick(library->notes()), clock - random.bounded(40) * day);
            break;
        case 5:
            library->restoreNote(pick(library->notes()));
            break;
        case 6:
            library->togglePin(pick(library->notes()));
            break;
        case 7:
            library->newFolder(word, folder);
            break;
        case 8:
            if (random.bounded(3) == 0)
                library->trash(pick(library->folders()));
            else
                library->renameFolder(pick(library->folders()), word);
            break;
        case 9:
            if (random.bounded(4) == 0)
                library->emptyTrash();
            else
                library->sweepTrash();
            break;
        case 10:
            syncNote([&](Note& n) {
                n.folderId = folder;
                n.deletedAt = random.bounded(3) == 0 ? std::optional<double>(clock) : std::nullopt;
                n.updatedAt = clock;
            });
            break;
        case 11:
            syncNote([&](Note& n) {
                n.title = word;
                n.searchText = words.join(' ');
                n.pinned = !n.pinned;
            });
            break;
        }
        // The texts folded ahead, as after the window first shows, are the ones a search folds itself.
        if (step % 50 == 7) library->warmUp();
        SCOPED_TRACE(step);
        checkNotes(word.left(3));
        if (HasFatalFailure()) return;
        if (step % 40 == 0) expectMirrorsMatchStore();
    }
    expectMirrorsMatchStore();
}

TEST_F(LibraryCaches, NotesChangedTogetherInOneSyncTakeTheirPlacesInTheKeptLists) {
    for (int k = 0; k < 12; ++k) {
        clock += 1000;
        library->newNote(std::nullopt, QStringLiteral("n%1").arg(k));
    }
    for (int round = 0; round < 20; ++round) {
        // Every list in order, the whole of it and the palette's first rows.
        checkNotes(QString());
        if (HasFatalFailure()) return;
        // Several notes move in one refresh, each to a time among the others'.
        Library::RowChanges changes;
        store->transaction([&] {
            for (int k = 0; k < 4; ++k) {
                Note n = library->notes()[random.bounded(int(library->notes().size()))];
                n.updatedAt = start + random.bounded(14) * 1000 + 500;
                store->put(n, QStringLiteral("server"), 1, false);
                changes.add(QStringLiteral("note"), n.id);
            }
        });
        library->refresh(changes);
    }
}

TEST_F(LibraryCaches, CardListsAndQueuesFollowEveryKindOfWrite) {
    QList<GradeResult> graded;
    for (int i = 0; i < 3; ++i)
        library->newDeck(QString::number(i));
    const Note n = *library->newNote(std::nullopt, QStringLiteral("Note"));
    library->save(n.id, QStringLiteral("Note"), doc({"a :: 1", "b :: 2", "c :: 3"}));
    for (int step = 0; step < 300; ++step) {
        const std::optional<QString> deck =
            random.bounded(4) == 0 ? std::nullopt : std::optional(pick(library->decks()));
        switch (random.bounded(13)) {
        case 0:
        case 1:
            library->addCard(QString::number(step), QStringLiteral("back"), deck);
            break;
        case 2:
        case 3:
        case 4:
            if (const auto g = library->grade(pick(library->cards()), Grade(1 + random.bounded(4)), 2000))
                graded.append(*g);
            break;
        case 5:
            if (!graded.isEmpty()) {
                const GradeResult g = graded.takeLast();
                library->undo(g.before, g.review);
            }
            break;
        case 6:
            library->deleteCard(pick(library->cards()));
            break;
        case 7:
            library->restoreCard(pick(library->cards()));
            break;
        case 8:
            if (deck)
                library->setDeckDeleted(*deck,
                                        random.bounded(2) ? std::optional<double>(clock) : std::nullopt);
            break;
        case 9:
            if (deck) library->setNewPerDay(*deck, random.bounded(5));
            break;
        case 10:
            library->makeCards(n.id);
            if (random.bounded(2))
                library->setDeleted(n.id, clock);
            else
                library->restoreNote(n.id);
            break;
        case 11:
            clock += random.bounded(3) == 0 ? day : double(random.bounded(20)) * 60'000;
            break;
        case 12: {
            // A sync changes a card's schedule, deck and text, or brings a card new here; it drops a review
            // and brings one of today.
            const QList<Flashcard> cards = store->cards();
            if (cards.isEmpty()) break;
            Flashcard c = cards[random.bounded(int(cards.size()))];
            if (random.bounded(3) == 0) c.id = QStringLiteral("synced-card-%1").arg(step);
            c.deckId = deck;
            c.schedule.due = clock + (random.bounded(5) - 2) * 3'600'000.0;
            c.schedule.state = random.bounded(4);
            c.back = QString::number(step);
            store->put(QList<Flashcard>{c}, false);
            QList<std::pair<QString, QString>> written{{QStringLiteral("card"), c.id}};
            const QList<ReviewLog> reviews = store->reviews();
            if (!reviews.isEmpty()) {
                store->drop(QStringLiteral("review"), reviews.first().id);
                written.append({QStringLiteral("review"), reviews.first().id});
            }
            ReviewLog log;
            log.id = QStringLiteral("synced-%1").arg(step);
            log.cardId = c.id;
            log.deckId = deck;
            log.at = clock - random.bounded(2) * day;
            log.grade = 3;
            store->put(log, false);
            written.append({QStringLiteral("review"), log.id});
            afterSync(written);
            graded.clear(); // their reviews may be gone
            break;
        }
        }
        SCOPED_TRACE(step);
        checkCards(step % 3 != 0, step % 4 != 1 && step % 4 != 2);
        if (step % 25 == 0) checkFirstAnswers();
        if (HasFatalFailure()) return;
    }
    expectMirrorsMatchStore();
}

TEST_F(LibraryCaches, ASyncSliceOfManyCardsIsReadBackAsAWholeReadingWouldGiveIt) {
    const Deck a = *library->newDeck(QStringLiteral("a"));
    const Deck b = *library->newDeck(QStringLiteral("b"));
    for (int i = 0; i < 60; ++i)
        library->addCard(QString::number(i), QStringLiteral("back"), i % 3 ? a.id : b.id);
    for (int i = 0; i < 20; ++i)
        library->grade(pick(library->cards()), Grade(1 + i % 4), 2000);
    checkCards(); // the queues and their indexes are made, and put in order
    ASSERT_FALSE(HasFatalFailure());

    // Slices as a first sync brings them: cards it changed, in every state and deck, and cards new here, in
    // a deck new too; some of each twice in one slice.
    const Deck fresh = *library->newDeck(QStringLiteral("fresh"));
    for (int slice = 0; slice < 3; ++slice) {
        SCOPED_TRACE(slice);
        QList<Flashcard> cards = store->cards();
        QList<Flashcard> written;
        Library::RowChanges changes;
        for (int k = 0; k < 30; ++k) {
            Flashcard c = cards[random.bounded(int(cards.size()))];
            if (k % 2) {
                c.id = QStringLiteral("slice-%1-%2").arg(slice).arg(k);
                c.deckId = k % 4 == 1 ? std::optional(fresh.id) : c.deckId;
            }
            c.schedule.state = random.bounded(4);
            c.schedule.due = clock + (random.bounded(7) - 3) * 3'600'000.0;
            c.rev += 1;
            written.append(c);
            changes.add(QStringLiteral("card"), c.id);
            if (k % 7 == 0) changes.add(QStringLiteral("card"), c.id);
        }
        store->put(written, false);
        library->refresh(changes);
        checkCards();
        ASSERT_FALSE(HasFatalFailure());
    }
}

TEST_F(LibraryCaches, CountsAndTheFirstCardFollowGradesWhileNoQueueIsAskedFor) {
    // Review cards due today and learning cards due now, answered one by one while only the count and the
    // first card are asked for, as the margin and the home page do.
    QList<Flashcard> cards;
    for (int i = 0; i < 12; ++i) {
        Flashcard c;
        c.id = QStringLiteral("card-%1").arg(i, 2, 10, QLatin1Char('0'));
        c.front = c.id;
        c.back = QStringLiteral("b");
        c.schedule.state = i % 3 == 0 ? 1 : 2;
        c.schedule.due = clock - (i % 4) * 3'600'000.0;
        c.schedule.stability = 3;
        c.schedule.difficulty = 5;
        c.schedule.reps = 2;
        c.schedule.lastReview = clock - 3 * day;
        c.createdAt = c.updatedAt = start;
        cards.append(c);
    }
    store->put(cards, false);
    library->reload(false);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const QList<Flashcard> expected = expectedQueue(std::nullopt, clock);
        ASSERT_EQ(library->dueCount(std::nullopt, clock), expected.size());
        ASSERT_TRUE(library->firstDue(std::nullopt, clock) ==
                    (expected.isEmpty() ? std::nullopt : std::optional(expected.first())));
        ASSERT_TRUE(library->grade(cards[(i * 5) % 12].id, Grade::easy, 2000));
    }
}

TEST_F(LibraryCaches, TiesInTimeAreBrokenByIdInTheQueueAndItsCount) {
    // New cards of one age beyond the day's allowance, and review and learning cards sharing a due time,
    // under ids whose order is not the order of their rows; one id above the surrogates, which orders by
    // code point otherwise than by UTF-16 unit.
    const Deck d = *library->newDeck(QStringLiteral("d"));
    library->setNewPerDay(d.id, 3);
    QList<Flashcard> cards;
    const QStringList names{"m", "b", "z", "\uFF21", "\U0001F600", "a", "k", "c", "y", "e"};
    for (qsizetype i = 0; i < names.size(); ++i)
        for (qint64 state : {0, 1, 2}) {
            Flashcard c;
            c.id = names[i] + QString::number(state);
            c.deckId = i % 2 ? std::optional(d.id) : std::nullopt;
            c.front = c.id;
            c.back = QStringLiteral("b");
            c.schedule.state = state;
            c.schedule.due = clock - 60'000;
            c.createdAt = c.updatedAt = start - day;
            cards.append(c);
        }
    store->put(cards, false);
    library->reload(false);
    checkCards();
    ASSERT_FALSE(HasFatalFailure());

    // The queue a page holds stays as it was while the library's is patched.
    const QList<Flashcard> held = library->queue(d.id, clock);
    const QList<Flashcard> copy = held;
    for (const QString& id : {"k0", "e1", "a0", "y2", "b0"}) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(library->grade(id, Grade::good, 2000));
        checkCards();
        ASSERT_FALSE(HasFatalFailure());
    }
    EXPECT_TRUE(held == copy);
}

TEST_F(LibraryCaches, ALargeLibraryIsFiledAsASmallOneWouldBe) {
    // Many cards, in every state, deck and age, some deleted, and two whose note is in the trash; asked first
    // as a start asks, then by deck.
    const Deck a = *library->newDeck(QStringLiteral("a"));
    const Deck b = *library->newDeck(QStringLiteral("b"));
    const Note n = *library->newNote(std::nullopt, QStringLiteral("Note"));
    library->save(n.id, QStringLiteral("Note"), doc({"q :: 1", "r :: 2"}));
    library->makeCards(n.id);
    library->setDeleted(n.id, clock);
    QList<Flashcard> cards;
    for (int i = 0; i < 6000; ++i) {
        Flashcard c;
        c.id = QStringLiteral("big-%1").arg((i * 7919) % 6000);
        c.deckId = i % 3 == 0 ? std::nullopt : std::optional(i % 3 == 1 ? a.id : b.id);
        c.front = c.id;
        c.back = QStringLiteral("b");
        c.schedule.state = i % 4;
        c.schedule.due = clock + (i % 7 - 3) * 3'600'000.0;
        c.createdAt = c.updatedAt = start + i % 50;
        if (i % 11 == 0) c.deletedAt = clock;
        cards.append(c);
    }
    store->put(cards, false);
    library->reload(false);
    checkFirstAnswers();
    ASSERT_FALSE(HasFatalFailure());
    checkCards();
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < 6; ++i) {
        library->grade(QStringLiteral("big-%1").arg(i * 13), Grade(1 + i % 4), 2000);
        checkCards(true, i % 2);
        ASSERT_FALSE(HasFatalFailure());
    }
    library->restoreNote(n.id);
    checkCards();
    ASSERT_FALSE(HasFatalFailure());
    checkFirstAnswers();
}

TEST_F(LibraryCaches, AStartTakesCardsFromTheCacheOfDecodedRowsOnlyWhereTheRowsAreTheSame) {
    const Deck d = *library->newDeck(QStringLiteral("d"));
    for (int i = 0; i < 40; ++i)
        library->addCard(QString::number(i), QStringLiteral("back"), d.id);
    library->warmUp(); // the window is up: what the first reading decoded is written to the cache
    QThreadPool::globalInstance()->waitForDone();

    // Rows changed behind the cache: one by a sync, one made unreadable, one removed, one added.
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    const QList<Flashcard> cards = store->cards();
    Flashcard changed = cards[3];
    changed.front = QStringLiteral("changed");
    changed.schedule.state = 2;
    store->put(QList<Flashcard>{changed}, false);
    outsideSQL(path,
               QStringLiteral("UPDATE cards SET row='not json' WHERE id='%1'").arg(cards[5].id).toUtf8());
    store->drop(QStringLiteral("card"), cards[7].id);
    Flashcard added = cards[0];
    added.id = QStringLiteral("added");
    store->put(QList<Flashcard>{added}, false);
    // An id that is not one byte a character, packed as it is.
    Flashcard wide = cards[1];
    wide.id = QStringLiteral("بطاقة ✓");
    store->put(QList<Flashcard>{wide}, false);
    // And a cache entry that does not read back.
    outsideSQL(path, "UPDATE recordCache SET record=x'00' WHERE rid = (SELECT rid FROM recordCache LIMIT 1)");

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        Library again(store);
        EXPECT_TRUE(again.cards() == store->cards());
        EXPECT_TRUE(again.liveCards() == store->cards());
        const QList<Flashcard> expected =
            Cards::queue(store->cards(), clock, Deck::newPerDayDefault, 0, startOfDay(clock) + day);
        EXPECT_TRUE(again.queue(std::nullopt, clock) == expected);
        EXPECT_EQ(again.dueCount(std::nullopt, clock), expected.size());
        again.warmUp();
        QThreadPool::globalInstance()->waitForDone();
        // An entry for each readable row, in its place; the removed row's entry is gone.
        EXPECT_EQ(outsideCount(path, "SELECT count(*) FROM recordCache"), store->cards().size());
        EXPECT_EQ(
            outsideCount(path, "SELECT count(*) FROM recordCache WHERE rid NOT IN (SELECT rowid FROM cards)"),
            0);
        // A row removed after its entry was written leaves an entry of no row until the next start.
        store->drop(QStringLiteral("card"), store->cards().first().id);
    }
}

TEST_F(LibraryCaches, AStartReadInSlicesGivesWhatOneReadingOfTheTablesGives) {
    // Tables large enough to be read in several slices on workers, with what a slice boundary could get
    // wrong: unreadable rows, a row text held twice, a run of places no row holds, cards of which some come
    // from the cache and some are decoded, and notes searched right after the start.
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    const Deck d = *library->newDeck(QStringLiteral("d"));
    QString sql = QStringLiteral("BEGIN;");
    Note twice;
    for (int i = 0; i < 1600; ++i) {
        Note n;
        n.id = QStringLiteral("note-%1").arg(i);
        n.title = QStringLiteral("title %1").arg(i);
        n.searchText = i % 7 ? QStringLiteral("orchard") : QStringLiteral("zebra stripes");
        n.rank = QStringLiteral("V");
        n.createdAt = n.updatedAt = start + i;
        if (i == 800) twice = n;
        const QString row = i % 397 == 5 ? QStringLiteral("not json") : n.json().text();
        sql += QStringLiteral("INSERT INTO notes(id,row) VALUES('%1','%2');").arg(n.id, row);
    }
    sql += QStringLiteral("INSERT INTO notes(id,row) VALUES('twice','%1');").arg(twice.json().text());
    for (int i = 0; i < 5000; ++i) {
        Flashcard c;
        c.id = QStringLiteral("card-%1").arg(i);
        c.deckId = d.id;
        c.noteId = QStringLiteral("note-%1").arg(i % 1600);
        c.front = QString::number(i);
        c.back = QStringLiteral("b");
        c.schedule.due = start + (i % 50) * 3'600'000.0;
        c.schedule.state = i % 3;
        c.createdAt = c.updatedAt = start + i;
        const QString row = i % 1231 == 17 ? QStringLiteral("{}") : c.json().text();
        sql += QStringLiteral("INSERT INTO cards(id,row) VALUES('%1','%2');").arg(c.id, row);
    }
    outsideSQL(path, (sql + QStringLiteral("DELETE FROM cards WHERE rowid BETWEEN 2000 AND 2600;"
                                           "DELETE FROM notes WHERE rowid BETWEEN 300 AND 420;COMMIT;"))
                         .toUtf8()
                         .constData());
    {
        Library first(store);
        first.warmUp();
        QThreadPool::globalInstance()->waitForDone();
    }
    // Every third card changed behind the cache.
    outsideSQL(path, "UPDATE cards SET row=json_set(row, '$.back', 'changed') WHERE rowid % 3 = 0 AND "
                     "json_valid(row) AND row <> '{}'");

    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        if (run == 2) {
            // A note at a place far beyond the rest: no room is made for every place up to it, and the slices
            // keep their notes themselves.
            Note far;
            far.id = QStringLiteral("far");
            far.title = QStringLiteral("far");
            far.searchText = QStringLiteral("zebra far");
            far.rank = QStringLiteral("V");
            far.createdAt = far.updatedAt = start;
            outsideSQL(path, QStringLiteral("INSERT INTO notes(rowid,id,row) VALUES(400000,'far','%1')")
                                 .arg(far.json().text())
                                 .toUtf8()
                                 .constData());
        }
        library = std::make_unique<Library>(store);
        expectMirrorsMatchStore();
        for (const QString query : {"zebra", "title 15", "orchard"}) {
            SCOPED_TRACE(query.toStdString());
            EXPECT_EQ(ids(library->notes(Place::all(), query, NoteSort::edited)),
                      ids(expectedNotes(Place::all(), query, NoteSort::edited)));
        }
        checkCards();
        // Reading the tables again finds every row where the slices put it, with the text it came from.
        QSignalSpy notes(library.get(), &Library::notesChanged);
        QSignalSpy cards(library.get(), &Library::cardsChanged);
        library->reload(false);
        EXPECT_EQ(notes.count(), 0);
        EXPECT_EQ(cards.count(), 0);
        library->warmUp();
        QThreadPool::globalInstance()->waitForDone();
    }
}

TEST_F(LibraryCaches, AReadingBegunBeforeTheLibraryIsMadeKeepsOtherThreadsWritesUntilItIsTaken) {
    library->newNote(std::nullopt, QStringLiteral("before"));
    Library::Reading reading = Library::beginFirstReading(store);
    std::atomic<bool> written{false};
    std::thread writer([&] {
        Note late;
        late.id = QStringLiteral("late");
        late.title = QStringLiteral("late");
        late.rank = QStringLiteral("V");
        store->put(late, std::nullopt, std::nullopt, false);
        written = true;
    });
    // What the caller does meanwhile: the write waits however long it takes.
    QThread::msleep(100);
    EXPECT_FALSE(written);
    library = std::make_unique<Library>(std::move(reading));
    writer.join();
    EXPECT_EQ(titles(library->notes()), QStringList{QStringLiteral("before")});
    library->reload(false);
    expectMirrorsMatchStore();
}

TEST_F(LibraryCaches, MirrorsMatchTheStoreThroughAwkwardRows) {
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    for (int i = 0; i < 5; ++i)
        library->newNote(std::nullopt, QString::number(i));
    QSignalSpy notes(library.get(), &Library::notesChanged);

    // Rows no reader understands, in the middle and at the end, and one row text held twice.
    const QString twice = library->notes()[1].json().text();
    outsideSQL(path,
               QStringLiteral("INSERT INTO notes(id,row) VALUES('bad1','not json'),('dup',%1),('bad2','{}')")
                   .arg(QLatin1Char('\'') + twice + QLatin1Char('\''))
                   .toUtf8()
                   .constData());
    library->reload(false);
    EXPECT_EQ(notes.count(), 1);
    EXPECT_EQ(library->notes().size(), 6);
    expectMirrorsMatchStore();

    // A local write appends where unreadable rows sit in the table; then the unreadable rows go.
    library->newNote(std::nullopt, QStringLiteral("after"));
    expectMirrorsMatchStore();
    outsideSQL(path, "DELETE FROM notes WHERE id IN ('bad1','bad2')");
    library->reload(false);
    expectMirrorsMatchStore();

    // A text rewritten into the same record (keys in another order) is no change.
    const Note first = library->notes().first();
    {
        const QString reordered =
            QStringLiteral(R"({"rank":"%1","id":"%2","createdAt":%3,"updatedAt":%3,"title":"%4"})")
                .arg(first.rank, first.id)
                .arg(qint64(first.createdAt))
                .arg(first.title);
        Note same = first;
        ASSERT_TRUE(Note::fromJSON(*JSON::parse(reordered)) == same);
        outsideSQL(path, QStringLiteral("UPDATE notes SET row='%1' WHERE id='%2'")
                             .arg(reordered, first.id)
                             .toUtf8()
                             .constData());
    }
    notes.clear();
    library->reload(false);
    EXPECT_EQ(notes.count(), 0);
    EXPECT_EQ(library->notes().first(), first);
    expectMirrorsMatchStore();
}

TEST_F(LibraryCaches, ManyRowsChangedAtOnce) {
    const Deck d = *library->newDeck(QStringLiteral("d"));
    QList<Flashcard> cards;
    for (int i = 0; i < 3000; ++i) {
        Flashcard c;
        c.id = QStringLiteral("card-%1").arg(i);
        c.deckId = d.id;
        c.front = QString::number(i);
        c.back = QStringLiteral("b");
        c.schedule.due = start;
        c.createdAt = c.updatedAt = start + i;
        cards.append(c);
    }
    store->put(cards, false);
    library->reload(false);
    expectMirrorsMatchStore();
    // Every other card changed, the first hundred gone, more added.
    QList<Flashcard> changed;
    for (int i = 0; i < cards.size(); i += 2) {
        Flashcard c = cards[i];
        c.back = QStringLiteral("changed");
        changed.append(c);
    }
    for (int i = 3000; i < 3500; ++i) {
        Flashcard c = cards[0];
        c.id = QStringLiteral("card-%1").arg(i);
        changed.append(c);
    }
    store->put(changed, false);
    for (int i = 0; i < 100; ++i)
        store->drop(QStringLiteral("card"), cards[i].id);
    library->reload(false);
    expectMirrorsMatchStore();
    EXPECT_EQ(library->cards(d.id).size(), 3400);
}

TEST_F(LibraryCaches, RowsSharingAnIdKeepTheirOwnTexts) {
    // Rows written by another program: every note has a second row further down, under another key, carrying
    // the same id with other texts. Enough of them that searching folds them on several threads, each row of
    // an id on another.
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    QString sql = QStringLiteral("BEGIN;");
    for (int i = 0; i < 600; ++i) {
        Note n;
        n.id = QStringLiteral("note-%1").arg(i % 300);
        n.title = QStringLiteral("%1 %2").arg(i >= 300 ? "zebra" : "apple").arg(i, 3, 10, QLatin1Char('0'));
        n.searchText = i >= 300 ? QStringLiteral("stripes") : QStringLiteral("orchard");
        n.rank = QStringLiteral("V");
        n.createdAt = n.updatedAt = start + i;
        sql += QStringLiteral("INSERT INTO notes(id,row) VALUES('row-%1','%2');").arg(i).arg(n.json().text());
    }
    outsideSQL(path, (sql + QStringLiteral("COMMIT;")).toUtf8().constData());
    library->reload(false);
    ASSERT_EQ(library->notes().size(), 600);

    for (const QString query : {"zebra", "apple 1", "stripes", "orchard", "zebra 30"}) {
        SCOPED_TRACE(query.toStdString());
        EXPECT_EQ(titles(library->notes(Place::all(), query, NoteSort::edited)),
                  titles(expectedNotes(Place::all(), query, NoteSort::edited)));
    }
    const QStringList sorted = titles(library->notes(Place::all(), {}, NoteSort::title));
    QStringList expected = titles(library->notes());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sorted, expected);

    // A write to an id that two rows carry reads the table back whole.
    library->togglePin(QStringLiteral("note-7"));
    expectMirrorsMatchStore();
    EXPECT_EQ(titles(library->notes(Place::all(), QStringLiteral("zebra"), NoteSort::edited)),
              titles(expectedNotes(Place::all(), QStringLiteral("zebra"), NoteSort::edited)));

    // The same for cards: both rows of the id stay what the store holds through a write to it.
    const std::optional<Flashcard> card =
        library->addCard(QStringLiteral("q"), QStringLiteral("a"), std::nullopt);
    ASSERT_TRUE(card);
    Flashcard twin = *card;
    twin.front = QStringLiteral("twin");
    outsideSQL(path, QStringLiteral("INSERT INTO cards(id,row) VALUES('twin','%1')")
                         .arg(twin.json().text())
                         .toUtf8()
                         .constData());
    library->reload(false);
    library->deleteCard(card->id);
    expectMirrorsMatchStore();
    EXPECT_TRUE(library->liveCards() == expectedCards(std::nullopt));
}
