// What is due, first asked of a library just made (its cards read at once, or taken when first needed),
// must be the answer the cards themselves give: whatever the start finds (cards of notes in the trash,
// deleted cards, states no queue files by), whatever is written before the first question (a sync's cards, a
// note put in the trash or taken out of it, a grade), and whether a queue has put the lists in order yet.
#include "LibraryFixture.h"
#include "OutsideSQL.h"

#include "Cards.h"

#include <QDateTime>
#include <QHash>
#include <sqlite3.h>

#include <map>

namespace {
constexpr double day = 86'400'000;
constexpr double hour = 3'600'000;

double startOfDay(double ms) {
    return double(QDateTime::fromMSecsSinceEpoch(qint64(ms)).date().startOfDay().toMSecsSinceEpoch());
}

std::optional<Flashcard> head(const QList<Flashcard>& queue) {
    return queue.isEmpty() ? std::nullopt : std::optional(queue.first());
}

bool learningState(const Flashcard& c) {
    return c.schedule.state == Schedule::learning || c.schedule.state == Schedule::relearning;
}

// What is asked first of a library just made.
enum class FirstAsk {
    countOfAll,
    countOfADeck,
    firstCard,
    queue,
    afterASyncWrite,
    afterATrash,
    afterARestore
};

// What is gone among the rows a fill writes: notes in the trash, deleted cards.
struct Gone {
    bool notes = true;
    bool cards = true;
};
} // namespace

class LibraryDue : public LibraryFixture {
protected:
    // Cards of every state (and two no queue takes), some deleted, some of notes in the trash, in three decks
    // and none; many share a due time, so that ties are broken by id. Written from outside, as a library
    // made afterwards finds them.
    void fill(int cardCount, const std::vector<qint64>& states, Gone gone = {}) {
        for (int i = 0; i < 3; ++i)
            decks.append(library->newDeck(QString::number(i))->id);
        library->setNewPerDay(decks[1], 4);
        QString sql = QStringLiteral("BEGIN;");
        for (int i = 0; i < 300; ++i) {
            for (const bool trashed : {false, true}) {
                Note n;
                n.id = (trashed ? QStringLiteral("gone-") : QStringLiteral("kept-")) +
                       QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
                n.title = n.id;
                n.rank = QStringLiteral("V");
                n.createdAt = n.updatedAt = start;
                if (gone.notes && trashed && i % 3 == 0) n.deletedAt = start + 1;
                sql +=
                    QStringLiteral("INSERT INTO notes(id,row) VALUES('%1','%2');").arg(n.id, n.json().text());
            }
        }
        for (int i = 0; i < cardCount; ++i) {
            Flashcard c;
            c.id = QStringLiteral("card-%1").arg((i * 7919) % cardCount, 5, 10, QLatin1Char('0'));
            c.deckId = i % 4 ? std::optional(decks[i % 3]) : std::nullopt;
            if (i % 5)
                c.noteId = (i % 2 ? QStringLiteral("gone-") : QStringLiteral("kept-")) +
                           QStringLiteral("%1").arg(i % 300, 8, 10, QLatin1Char('0'));
            c.front = c.id;
            c.back = QStringLiteral("b");
            c.schedule.state = states[size_t(i) % states.size()];
            c.schedule.due = clock + double(i % 9 - 6) * hour;
            c.createdAt = c.updatedAt = start - double(i % 13) * day;
            if (gone.cards && i % 17 == 0) c.deletedAt = clock;
            sql += QStringLiteral("INSERT INTO cards(id,row) VALUES('%1','%2');").arg(c.id, c.json().text());
        }
        outsideSQL(dir.filePath(QStringLiteral("library.sqlite")),
                   (sql + QStringLiteral("COMMIT;")).toUtf8());
        stored.reset();
    }

    // The live cards as stored, read again after each write (through forget()).
    const QList<Flashcard>& allLive() {
        if (!stored) {
            QSet<QString> trashed;
            for (const Note& n : store->notes())
                if (n.deletedAt) trashed.insert(n.id);
            stored.emplace();
            for (const Flashcard& c : store->cards())
                if (!c.deletedAt && !(c.noteId && trashed.contains(*c.noteId))) stored->append(c);
        }
        return *stored;
    }
    void forget() {
        stored.reset();
        lives.clear();
        queues.clear();
    }

    // Cards written by another thread (as a sync writes them), then named to the library.
    void writeElsewhere(Library& library, const QList<Flashcard>& cards) {
        store->put(cards, false);
        forget();
        Library::RowChanges changes;
        for (const Flashcard& c : cards)
            changes.add(QStringLiteral("card"), c.id);
        library.refresh(changes);
    }

    // Worked out once until the next write: the checks ask for them again and again.
    const QList<Flashcard>& expectedLive(const std::optional<QString>& deck) {
        const QString key = deck.value_or(QString());
        if (!lives.contains(key)) {
            QList<Flashcard>& out = lives[key];
            for (const Flashcard& c : allLive())
                if (!deck || c.deckId == deck) out.append(c);
        }
        return lives[key];
    }

    const QList<Flashcard>& expectedQueue(const std::optional<QString>& deck, double now) {
        const std::pair<QString, double> key{deck.value_or(QString()), now};
        if (const auto found = queues.find(key); found != queues.end()) return found->second;
        qint64 perDay = Deck::newPerDayDefault;
        for (const Deck& d : store->decks())
            if (deck && d.id == *deck) perDay = d.newPerDay;
        return queues[key] =
                   Cards::queue(expectedLive(deck), now, perDay, deck ? 0 : newSeen, startOfDay(now) + day);
    }

    // The next time a learning card falls due after now, or the next day's start if sooner.
    double expectedChange(const std::optional<QString>& deck, double now) {
        double next = double(
            QDateTime::fromMSecsSinceEpoch(qint64(now)).date().addDays(1).startOfDay().toMSecsSinceEpoch());
        for (const Flashcard& c : expectedLive(deck))
            if (learningState(c) && c.schedule.due > now) next = std::min(next, c.schedule.due);
        return next;
    }

    // Every answer about what is due, of every deck and of all, at a few times.
    void expectDueAnswers(Library& asked, const std::vector<std::optional<QString>>& in,
                          const std::vector<double>& aheads) {
        for (const std::optional<QString>& deck : in)
            for (const double ahead : aheads) {
                SCOPED_TRACE(testing::Message()
                             << "deck " << deck.value_or("all").toStdString() << ", ahead " << ahead);
                const QList<Flashcard> expected = expectedQueue(deck, clock + ahead);
                EXPECT_EQ(asked.dueCount(deck, clock + ahead), expected.size());
                EXPECT_TRUE(asked.firstDue(deck, clock + ahead) == head(expected));
                EXPECT_EQ(asked.queueChangesAt(deck, clock + ahead), expectedChange(deck, clock + ahead));
            }
    }

    // Grades the first card due, a learning card, and checks the answers after.
    void gradeFirst(Library& graded) {
        const std::optional<Flashcard> learning = head(expectedQueue(std::nullopt, clock));
        ASSERT_TRUE(learning && learningState(*learning));
        ASSERT_TRUE(graded.grade(learning->id, Grade::again, 2000));
        forget();
        expectDueAnswers(graded, {std::nullopt}, {0.0, hour});
        EXPECT_TRUE(graded.queue(std::nullopt, clock) == expectedQueue(std::nullopt, clock));
    }

    QStringList decks;
    std::optional<QList<Flashcard>> stored;
    QHash<QString, QList<Flashcard>> lives;                        // by deck id, empty for all
    std::map<std::pair<QString, double>, QList<Flashcard>> queues; // by deck id and time
    qint64 newSeen = 0; // new cards graded today, in all decks (the first test grades none)
};

// With notes in the trash, the live cards are found among the cards' facts; without, from the schedules the
// first reading filed as it read them, leaving out the deleted cards, or taking them whole when none is.
class LibraryDueFirst : public LibraryDue, public testing::WithParamInterface<Gone> {};
INSTANTIATE_TEST_SUITE_P(Gone, LibraryDueFirst,
                         testing::Values(Gone{true, true}, Gone{false, true}, Gone{false, false}));

TEST_P(LibraryDueFirst, TheFirstAnswersAreThoseOfTheCardsThemselves) {
    // Enough cards for the first reading to take them in several slices.
    fill(4500, {0, 1, 2, 3, 2, 7, -2}, GetParam());
    const std::vector<std::optional<QString>> all{std::nullopt, decks[0], decks[1], decks[2]};
    for (const bool lazily : {false, true})
        for (const FirstAsk ask :
             {FirstAsk::countOfAll, FirstAsk::countOfADeck, FirstAsk::firstCard, FirstAsk::queue,
              FirstAsk::afterASyncWrite, FirstAsk::afterATrash, FirstAsk::afterARestore}) {
            SCOPED_TRACE(testing::Message() << "lazily " << lazily << ", first " << int(ask));
            std::unique_ptr<Library> made = lazily
                                                ? std::make_unique<Library>(Library::beginFirstReading(store))
                                                : std::make_unique<Library>(store);
            Library& fresh = *made;
            switch (ask) {
            case FirstAsk::countOfAll:
                EXPECT_EQ(fresh.dueCount(std::nullopt, clock), expectedQueue(std::nullopt, clock).size());
                break;
            case FirstAsk::countOfADeck:
                EXPECT_EQ(fresh.dueCount(decks[1], clock), expectedQueue(decks[1], clock).size());
                break;
            case FirstAsk::firstCard:
                EXPECT_TRUE(fresh.firstDue(std::nullopt, clock + hour) ==
                            head(expectedQueue(std::nullopt, clock + hour)));
                break;
            case FirstAsk::queue:
                EXPECT_TRUE(fresh.queue(decks[2], clock) == expectedQueue(decks[2], clock));
                break;
            case FirstAsk::afterASyncWrite: {
                // A card changed and one new, written before anything is asked (while the cards may still
                // be being read).
                const QList<Flashcard>& cards = allLive();
                Flashcard moved = cards[10];
                moved.schedule.state = Schedule::learning;
                moved.schedule.due = clock - 60'000;
                moved.rev += 1;
                Flashcard added = cards[11];
                added.id = QStringLiteral("card-new-%1").arg(int(lazily));
                writeElsewhere(fresh, {moved, added});
                EXPECT_EQ(fresh.dueCount(std::nullopt, clock), expectedQueue(std::nullopt, clock).size());
                break;
            }
            case FirstAsk::afterATrash:
            case FirstAsk::afterARestore: {
                const QString note = QStringLiteral("gone-%1").arg(ask == FirstAsk::afterATrash ? 4 : 3, 8,
                                                                   10, QLatin1Char('0'));
                if (ask == FirstAsk::afterATrash)
                    fresh.setDeleted(note, clock);
                else
                    fresh.restoreNote(note);
                forget();
                EXPECT_EQ(fresh.dueCount(std::nullopt, clock), expectedQueue(std::nullopt, clock).size());
                break;
            }
            }
            // Then everything else, as the pages ask it, before a queue puts the lists in order and after.
            EXPECT_TRUE(fresh.liveCards() == expectedLive(std::nullopt));
            EXPECT_EQ(fresh.liveCardCount(), expectedLive(std::nullopt).size());
            // Before the learning cards fall due, the first card is a review card; the day before, a new one.
            expectDueAnswers(fresh, all, {-day, -7 * hour, 0.0, hour, day});
            for (const std::optional<QString>& deck : all) {
                EXPECT_TRUE(fresh.queue(deck, clock) == expectedQueue(deck, clock));
                EXPECT_EQ(fresh.cardCount(deck), expectedLive(deck).size());
            }
            expectDueAnswers(fresh, all, {0.0, day});
            // A learning card graded once the lists are in order.
            gradeFirst(fresh);
            qint64 freshCards = 0, learned = 0;
            for (const Flashcard& c : expectedLive(std::nullopt)) {
                freshCards += c.schedule.state == Schedule::newCard;
                learned += c.schedule.state == Schedule::review;
            }
            EXPECT_EQ(fresh.cardStats().fresh, freshCards);
            EXPECT_EQ(fresh.cardStats().learned, learned);
            if (HasFailure()) return;
        }
    // And before, in a new library.
    for (const bool lazily : {false, true}) {
        SCOPED_TRACE(testing::Message() << "graded first, lazily " << lazily);
        const std::unique_ptr<Library> graded =
            lazily ? std::make_unique<Library>(Library::beginFirstReading(store))
                   : std::make_unique<Library>(store);
        EXPECT_EQ(graded->dueCount(std::nullopt, clock), expectedQueue(std::nullopt, clock).size());
        gradeFirst(*graded);
    }
}

// With fewer new cards than a day lets in, each one counts: grades and a sync's cards that make new cards or
// take them away are followed before any queue is asked for, and after.
TEST_F(LibraryDue, NewCardsCountOneByOneBeforeAQueue) {
    fill(60, {0, 2, 2, 1, 2, 3, 2, 2, 2, 2, 2, 2});
    for (const bool lazily : {false, true}) {
        SCOPED_TRACE(testing::Message() << "lazily " << lazily);
        std::unique_ptr<Library> made = lazily ? std::make_unique<Library>(Library::beginFirstReading(store))
                                               : std::make_unique<Library>(store);
        Library& fresh = *made;
        const auto newCards = [&] {
            QList<Flashcard> out;
            for (const Flashcard& c : allLive())
                if (c.schedule.state == Schedule::newCard) out.append(c);
            return out;
        };
        ASSERT_LT(newCards().size(), Deck::newPerDayDefault);
        ASSERT_GE(newCards().size(), 2);
        expectDueAnswers(fresh, {std::nullopt}, {-day, -7 * hour, 0.0, day});
        // A new card graded, one review card made new again by a sync and one new card that comes with it.
        ASSERT_TRUE(fresh.grade(newCards().first().id, Grade::good, 2000));
        ++newSeen;
        forget();
        expectDueAnswers(fresh, {std::nullopt}, {-day, -7 * hour, 0.0, day});
        Flashcard renewed;
        for (const Flashcard& c : allLive())
            if (c.schedule.state == Schedule::review) renewed = c;
        renewed.schedule.state = Schedule::newCard;
        renewed.rev += 1;
        Flashcard added = newCards().last();
        added.id = QStringLiteral("card-added-%1").arg(int(lazily));
        writeElsewhere(fresh, {renewed, added});
        expectDueAnswers(fresh, {std::nullopt}, {-day, -7 * hour, 0.0, day});
        EXPECT_TRUE(fresh.queue(std::nullopt, clock) == expectedQueue(std::nullopt, clock));
        ASSERT_TRUE(fresh.grade(newCards().last().id, Grade::easy, 2000));
        ++newSeen;
        forget();
        expectDueAnswers(fresh, {std::nullopt}, {-day, -7 * hour, 0.0, day});
        EXPECT_TRUE(fresh.queue(std::nullopt, clock) == expectedQueue(std::nullopt, clock));
        if (HasFailure()) return;
    }
}
