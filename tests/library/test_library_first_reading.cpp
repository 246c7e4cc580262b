// A start's library takes its cards after it is made, while the window is built: whatever other threads
// write meanwhile, and whenever the cards are first asked for, it answers as a library read afresh.
#include "LibraryFixture.h"
#include "OutsideSQL.h"

#include "Cards.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QThreadPool>

#include <thread>

namespace {
constexpr double day = 86'400'000;
} // namespace

using LibraryFirstReading = LibraryFixture;

TEST_F(LibraryFirstReading, CardsStillBeingReadWhileOtherThreadsWriteAreTakenAsTheStoreHoldsThem) {
    const std::optional<Deck> deck = library->newDeck(QStringLiteral("deck"));
    ASSERT_TRUE(deck);
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(library->addCard(QStringLiteral("front %1").arg(i), QStringLiteral("back"), deck->id));
    const QList<Flashcard> before = library->cards();
    // Another thread writes a card and makes one while the cards may still be being read; they are taken
    // when a question first needs them (after the write), after a question of notes, as the event loop
    // turns, or before the write.
    for (int when = 0; when < 4; ++when) {
        SCOPED_TRACE(when);
        auto later = std::make_unique<Library>(Library::beginFirstReading(store));
        if (when == 1) {
            EXPECT_EQ(later->notes().size(), library->notes().size());
        }
        if (when == 3) {
            EXPECT_EQ(later->liveCardCount(), Library(store).liveCardCount());
        }
        Library::RowChanges changes;
        std::thread writer([&] {
            Flashcard changed = before[(when * 7) % before.size()];
            changed.schedule.due = clock - day * (when + 1);
            changed.schedule.state = 2;
            changed.rev += 1;
            Flashcard added = before.first();
            added.id = newId();
            added.front = QStringLiteral("added %1").arg(when);
            EXPECT_TRUE(store->put(QList<Flashcard>{changed, added}, false));
            changes.add(QStringLiteral("card"), changed.id);
            changes.add(QStringLiteral("card"), added.id);
        });
        writer.join();
        if (when == 2) QCoreApplication::processEvents();
        later->refresh(changes);
        const Library fresh(store);
        EXPECT_TRUE(later->cards() == fresh.cards());
        EXPECT_TRUE(later->liveCards() == fresh.liveCards());
        const QList<std::optional<QString>> decks{std::nullopt, deck->id};
        for (const std::optional<QString>& in : decks) {
            EXPECT_EQ(later->dueCount(in, clock), fresh.dueCount(in, clock));
            EXPECT_TRUE(later->firstDue(in, clock) == fresh.firstDue(in, clock));
            EXPECT_TRUE(later->queue(in, clock) == fresh.queue(in, clock));
        }
    }
}

// The cards of a first reading are made at their rows' places in one list, each slice of places on a worker:
// whatever places the rows sit at (gaps at the ends and in the middle, a row far beyond the rest, rows no
// reader understands, a span too wide for such a list), from the store's cache of decoded records or not,
// the list holds the cards the store holds, in its order, and answers as they say.
TEST_F(LibraryFirstReading, CardsReadAtTheirPlacesAreTheStoresWhereverTheRowsSit) {
    const QString path = dir.filePath(QStringLiteral("library.sqlite"));
    const std::optional<Deck> deck = library->newDeck(QStringLiteral("deck"));
    ASSERT_TRUE(deck);
    const struct {
        const char* name;
        const char* sql;
    } layouts[] = {
        {"every place held", ""},
        {"gaps at the ends and in the middle", "DELETE FROM cards WHERE rowid IN (1, 2, 20, 21, 22, 40)"},
        {"a row far beyond the rest", "UPDATE cards SET rowid = 9000 WHERE rowid = 15"},
        {"unreadable rows among them",
         "INSERT INTO cards(rowid, id, row) VALUES(7000, 'bad1', 'not json'), (9500, 'bad2', '{}')"},
        {"a span wider than one list", "UPDATE cards SET rowid = 5000000000 WHERE rowid = 30"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        library = std::make_unique<Library>(store);
        for (int i = library->liveCardCount(); i < 45; ++i) {
            const auto card = library->addCard(QStringLiteral("front %1").arg(i), QStringLiteral("back"),
                                               i % 3 ? std::optional(deck->id) : std::nullopt);
            ASSERT_TRUE(card);
            if (i % 4 == 0) {
                ASSERT_TRUE(library->grade(card->id, i % 8 ? Grade::good : Grade::again, 2000));
            }
        }
        outsideSQL(path, layout.sql);
        // Read once without the cache of decoded records for these places, and once with it.
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass);
            library = std::make_unique<Library>(Library::beginFirstReading(store));
            // The answers worked out from the stored cards (no note is in the trash here).
            QList<Flashcard> live;
            for (const Flashcard& c : store->cards())
                if (!c.deletedAt) live.append(c);
            ASSERT_TRUE(library->liveCards() == live);
            const double now = clock + day;
            const double dayEnd = double(QDateTime::fromMSecsSinceEpoch(qint64(now))
                                             .date()
                                             .addDays(1)
                                             .startOfDay()
                                             .toMSecsSinceEpoch());
            for (const std::optional<QString>& in : {std::optional<QString>(), std::optional(deck->id)}) {
                QList<Flashcard> of;
                for (const Flashcard& c : live)
                    if (!in || c.deckId == in) of.append(c);
                const QList<Flashcard> expected =
                    Cards::queue(of, now, Deck::newPerDayDefault, library->newSeenToday(in), dayEnd);
                EXPECT_EQ(library->dueCount(in, now), expected.size());
                EXPECT_TRUE(library->queue(in, now) == expected);
                EXPECT_EQ(library->cardCount(in), of.size());
            }
            library->warmUp();
            QThreadPool::globalInstance()->waitForDone();
        }
        outsideSQL(path, "DELETE FROM cards WHERE id IN ('bad1', 'bad2')");
    }
}

// Today's count of new cards answered is read apart while the first reading goes on: asked before or after
// another thread writes reviews meanwhile, it answers as a library read afresh, by deck and in all.
TEST_F(LibraryFirstReading, TodaysCountReadApartIsTheStoresWhateverIsWrittenMeanwhile) {
    const std::optional<Deck> deck = library->newDeck(QStringLiteral("deck"));
    ASSERT_TRUE(deck);
    int made = 0;
    const auto review = [&](std::optional<QString> in, double at, qint64 prevState) {
        ReviewLog log;
        log.id = newId();
        log.cardId = QStringLiteral("card %1").arg(++made);
        log.deckId = std::move(in);
        log.at = at;
        log.grade = 3;
        log.prevState = prevState;
        return log;
    };
    // Counted: new cards answered today, in the deck or in none. Not counted: yesterday's, and a card
    // that was not new.
    for (const ReviewLog& log :
         {review(deck->id, clock, Schedule::newCard), review(deck->id, clock, Schedule::newCard),
          review(std::nullopt, clock, Schedule::newCard), review(deck->id, clock - day, Schedule::newCard),
          review(deck->id, clock, 2)})
        ASSERT_TRUE(store->put(log, false));
    const QList<std::optional<QString>> decks{std::nullopt, deck->id};
    for (int when = 0; when < 2; ++when) {
        SCOPED_TRACE(when);
        auto later = std::make_unique<Library>(Library::beginFirstReading(store));
        if (when == 0) {
            const Library fresh(store);
            for (const std::optional<QString>& in : decks)
                EXPECT_EQ(later->newSeenToday(in), fresh.newSeenToday(in));
        }
        Library::RowChanges changes;
        std::thread writer([&] {
            const ReviewLog log =
                review(when ? std::optional(deck->id) : std::nullopt, clock, Schedule::newCard);
            EXPECT_TRUE(store->put(log, false));
            changes.add(QStringLiteral("review"), log.id);
        });
        writer.join();
        later->refresh(changes);
        const Library fresh(store);
        EXPECT_EQ(fresh.newSeenToday(deck->id), 2 + when);
        for (const std::optional<QString>& in : decks)
            EXPECT_EQ(later->newSeenToday(in), fresh.newSeenToday(in));
    }
}
