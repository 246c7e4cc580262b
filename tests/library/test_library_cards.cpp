// The library's decks, cards found in notes and made by hand, and study: the queue, grading and undo, and the
// allowance of new cards across local midnight.
#include "LibraryFixture.h"

#include "FSRS.h"

#include <QDateTime>
#include <QTimeZone>

#include <ctime>
#include <limits>

namespace {
// Clock values here are doubles holding milliseconds since the epoch, so a day is 24 * 60 * 60 *
// 1000 of them.
constexpr double day = 86'400'000;
constexpr double minute = 60'000;

// Runs a test under a fixed time zone and puts the old one back.
class TimeZone {
public:
    // Members are initialised before the body runs, so both read TZ before it is overwritten.
    // tzset() makes the C library read TZ again; without it, conversions to local time could go on
    // using the zone it had already loaded.
    explicit TimeZone(const char* zone) : had(qEnvironmentVariableIsSet("TZ")), old(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    // An unset TZ and an empty one mean different things, so the flag decides whether to write the
    // old value or remove the variable. As a destructor it also runs when a failed ASSERT leaves
    // the test early, so later tests don't inherit the zone.
    ~TimeZone() {
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    bool had;
    QByteArray old;
};

// The QDateTime is in local time, so the result depends on the TZ in force at the call: a TimeZone
// must already be in scope. Under XST-3, 00:00 on 11 March 2024 is 21:00 UTC on 10 March.
double localTime(int y, int m, int d, int h, int min) {
    return double(QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch());
}
} // namespace

using LibraryDecks = LibraryFixture;

TEST_F(LibraryDecks, NamesAreTrimmedAndCut) {
    const Deck long_ = *library->newDeck(QString(100, QLatin1Char('x')));
    EXPECT_EQ(long_.name, QString(80, QLatin1Char('x')));
    // A letter with its combining mark counts once.
    const QString marked = QString(79, QLatin1Char('a')) + QStringLiteral("e\u0301zz");
    // The input is 83 UTF-16 units but 82 visible characters. Keeping 80 characters means keeping
    // 81 units; a cut at 80 units would leave the e without its accent.
    EXPECT_EQ(library->newDeck(marked)->name, QString(79, QLatin1Char('a')) + QStringLiteral("e\u0301"));
    // A new deck may have a blank name, which is stored as empty. Renaming to blank, further down,
    // changes nothing instead.
    EXPECT_EQ(library->newDeck(QStringLiteral("   "))->name, QString());
    EXPECT_EQ(library->newDeck(QStringLiteral("Biology"))->newPerDay, 20);

    const Deck d = *library->newDeck(QStringLiteral("Bio"));
    settle();
    // Neither call writes: a blank name is ignored, and the second name trims to the one already
    // held. The settle() before them keeps the new deck's own entry out of the check.
    library->renameDeck(d.id, QStringLiteral("   "));
    library->renameDeck(d.id, QStringLiteral("  Bio  "));
    EXPECT_TRUE(queued().isEmpty());
    library->renameDeck(d.id, QStringLiteral(" Chem "));
    EXPECT_EQ(library->decks().last().name, QStringLiteral("Chem"));
    EXPECT_EQ(queued(), QStringList{"deck"});
    expectMirrorsMatchStore();
}

TEST_F(LibraryDecks, NewPerDayIsClampedAndAlwaysWritten) {
    const Deck d = *library->newDeck(QStringLiteral("d"));
    // The limit is held within 0 to 200. The repeated 7 changes nothing and still has to queue a
    // deck entry, unlike a rename to the same name.
    const std::pair<qint64, qint64> cases[] = {{-5, 0}, {500, 200}, {7, 7}, {7, 7}};
    for (const auto& [given, stored] : cases) {
        settle();
        library->setNewPerDay(d.id, given);
        EXPECT_EQ(library->decks().first().newPerDay, stored);
        EXPECT_EQ(queued(), QStringList{"deck"});
    }
}

TEST_F(LibraryDecks, DeletingADeckTakesItsLiveCardsAndRestoringBringsBackExactlyThose) {
    const Deck d = *library->newDeck(QStringLiteral("d"));
    const auto yesterday = *library->addCard(QStringLiteral("old"), QStringLiteral("b"), d.id);
    const auto one = *library->addCard(QStringLiteral("one"), QStringLiteral("b"), d.id);
    const auto two = *library->addCard(QStringLiteral("two"), QStringLiteral("b"), d.id);
    const auto elsewhere = *library->addCard(QStringLiteral("elsewhere"), QStringLiteral("b"), std::nullopt);
    // This card is deleted a day before its deck, so restoring the deck has to tell it apart from
    // the two cards that went with the deck.
    library->deleteCard(yesterday.id);
    clock += day;
    settle();
    library->setDeckDeleted(d.id, clock);
    // One deck and two cards: the card deleted earlier isn't written again, and the deckless one
    // isn't touched.
    EXPECT_EQ(queued(), (QStringList{"deck", "card", "card"}));
    EXPECT_TRUE(library->liveDecks().isEmpty());
    EXPECT_EQ(fronts(library->liveCards()), QStringList{"elsewhere"});

    clock += 1000;
    const int hooksBefore = hooks;
    library->setDeckDeleted(d.id, std::nullopt);
    // Three records come back in one step, so the hook runs once, not once per record.
    EXPECT_EQ(hooks, hooksBefore + 1);
    EXPECT_EQ(fronts(library->cards(d.id)), (QStringList{"one", "two"}));
    EXPECT_EQ(library->liveCards().size(), 3);
    // The copy was taken before deleteCard, so equality shows that neither that deletion nor the
    // deck's round trip moved updatedAt.
    EXPECT_EQ(library->cards().first().updatedAt, yesterday.updatedAt); // left deleted, untouched
    Q_UNUSED(one);
    Q_UNUSED(two);
    Q_UNUSED(elsewhere);
    expectMirrorsMatchStore();

    // A deck already in the state asked for is left alone, with its cards.
    settle();
    const int hooksLive = hooks;
    EXPECT_EQ(library->setDeckDeleted(d.id, std::nullopt), SaveOutcome::nothingToWrite);
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(hooks, hooksLive);
    library->setDeckDeleted(d.id, clock);
    settle();
    // A later deletion time doesn't replace the first one, so deletedAt still equals clock, not
    // clock + 1.
    EXPECT_EQ(library->setDeckDeleted(d.id, clock + 1), SaveOutcome::nothingToWrite);
    EXPECT_TRUE(queued().isEmpty());
    EXPECT_EQ(library->decks().first().deletedAt, clock);
}

using LibraryCardsFromNotes = LibraryFixture;

TEST_F(LibraryCardsFromNotes, DraftsDropListMarkersAndSkipNotebooks) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("Geo"));
    // The dash and the "2)" are stripped from the fronts, and the line without "::" yields no
    // draft.
    library->save(n.id, QStringLiteral("Geo"),
                  doc({"- Capital of France :: Paris", "2) Capital of Peru :: Lima", "no card here"}));
    const auto drafts = library->drafts(n.id);
    ASSERT_EQ(drafts.size(), 2);
    EXPECT_EQ(drafts[0].front, QStringLiteral("Capital of France"));
    EXPECT_EQ(drafts[1].front, QStringLiteral("Capital of Peru"));

    Note notebook = *library->note(n.id);
    notebook.kind = NoteKind::notebook;
    // The kind is changed directly in the store, so the library needs the reload to see it. The
    // text still holds the same card lines, which leaves the kind as the only reason for having no
    // drafts.
    store->put(notebook, std::nullopt, std::nullopt, false);
    library->reload(false);
    EXPECT_TRUE(library->drafts(n.id).isEmpty());
}

TEST_F(LibraryCardsFromNotes, MakeCardsOncePerDraftAndAgainAfterADelete) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("  Geo  "));
    library->save(n.id, QStringLiteral("Geo"), doc({"a :: 1", "b :: 2"}));
    settle();
    const int hooksBefore = hooks;
    EXPECT_EQ(library->makeCards(n.id), 2);
    EXPECT_EQ(hooks, hooksBefore + 2); // the deck, then the cards
    EXPECT_EQ(queued(), (QStringList{"deck", "card", "card"}));
    ASSERT_EQ(library->liveDecks().size(), 1);
    EXPECT_EQ(library->liveDecks().first().name, QStringLiteral("Geo"));
    const auto made = library->cards(library->liveDecks().first().id);
    ASSERT_EQ(made.size(), 2);
    // A card takes its draft's key as its id. That ties each card to its line in the note, and a
    // second run over the same text makes nothing.
    EXPECT_EQ(made[0].id, library->drafts(n.id)[0].key);
    EXPECT_EQ(made[0].noteId, n.id);

    settle();
    EXPECT_EQ(library->makeCards(n.id), 0);
    EXPECT_TRUE(queued().isEmpty());

    library->deleteCard(made[0].id);
    clock += 1000;
    // Only the deleted card is made again. It returns under its old id with a new creation time,
    // replacing the deleted record, so the library still holds 2 cards and not 3.
    EXPECT_EQ(library->makeCards(n.id), 1);
    const Flashcard again = *std::find_if(library->cards().begin(), library->cards().end(),
                                          [&](const Flashcard& c) { return c.id == made[0].id; });
    EXPECT_FALSE(again.deletedAt);
    EXPECT_EQ(again.createdAt, clock);
    EXPECT_EQ(library->cards().size(), 2);
    expectMirrorsMatchStore();
}

TEST_F(LibraryCardsFromNotes, DeckNamedAfterTheNote) {
    const Note blank = *library->newNote(std::nullopt, QStringLiteral("   "));
    library->save(blank.id, QStringLiteral("   "), doc({"q :: a"}));
    library->makeCards(blank.id);
    EXPECT_EQ(library->liveDecks().first().name, QStringLiteral("Untitled"));

    // Longer than a deck name, with the cut falling on a space: later runs still find the deck.
    const QString longTitle = QString(79, QLatin1Char('t')) + QStringLiteral(" and more");
    const Note long_ = *library->newNote(std::nullopt, longTitle);
    library->save(long_.id, longTitle, doc({"x :: 1"}));
    library->makeCards(long_.id);
    library->save(long_.id, longTitle, doc({"x :: 1", "y :: 2"}));
    // Cutting the title to 80 characters leaves 79 letters and a space, which trims to 79. The
    // deck has to be looked up by that final name; a lookup by the title or the untrimmed cut
    // would miss it and make a third deck, "Untitled" being the first.
    library->makeCards(long_.id);
    EXPECT_EQ(library->liveDecks().size(), 2);
    EXPECT_EQ(library->liveDecks().last().name, QString(79, QLatin1Char('t')));
    EXPECT_EQ(library->cards(library->liveDecks().last().id).size(), 2);
}

using LibraryHandCards = LibraryFixture;

TEST_F(LibraryHandCards, AddEditDeleteRestore) {
    // A back of only white space counts as empty, so no card is made, the version stays where it
    // was and nothing is queued.
    EXPECT_FALSE(library->addCard(QStringLiteral("front"), QStringLiteral("  \n"), std::nullopt));
    EXPECT_EQ(library->version(), 1);
    EXPECT_TRUE(queued().isEmpty());

    const Flashcard card =
        *library->addCard(QStringLiteral(" front "), QStringLiteral(" back "), std::nullopt);
    EXPECT_EQ(card.front, QStringLiteral("front"));
    EXPECT_EQ(card.schedule, FSRS::newSchedule(start));
    settle();
    // The texts are trimmed before they are compared, so this edit matches what is held and writes
    // nothing. The three entries checked below come from the real edit, the delete and the
    // restore.
    library->edit(card.id, QStringLiteral("front "), QStringLiteral("back"));
    EXPECT_TRUE(queued().isEmpty());
    library->edit(card.id, QStringLiteral("front"), QStringLiteral("new back"));
    EXPECT_EQ(library->cards().first().back, QStringLiteral("new back"));
    library->deleteCard(card.id);
    EXPECT_TRUE(library->liveCards().isEmpty());
    library->restoreCard(card.id);
    EXPECT_EQ(library->liveCards().size(), 1);
    EXPECT_EQ(queued(), (QStringList{"card", "card", "card"}));
    expectMirrorsMatchStore();
}

TEST_F(LibraryHandCards, CardsOfTrashedNotesAreNotLive) {
    const Note n = *library->newNote(std::nullopt, QStringLiteral("n"));
    library->save(n.id, QStringLiteral("n"), doc({"q :: a"}));
    library->makeCards(n.id);
    library->addCard(QStringLiteral("loose"), QStringLiteral("b"), std::nullopt);
    const QString deck = library->liveDecks().first().id;
    EXPECT_EQ(library->cards(deck).size(), 1);
    // Trashing the note hides its card from both the deck's list and the live cards, while the
    // card that came from no note stays.
    library->setDeleted(n.id, start);
    EXPECT_TRUE(library->cards(deck).isEmpty());
    EXPECT_EQ(fronts(library->liveCards()), QStringList{"loose"});
}

using LibraryStudy = LibraryFixture;

TEST_F(LibraryStudy, GradeAndUndo) {
    const Flashcard card = *library->addCard(QStringLiteral("q"), QStringLiteral("a"), std::nullopt);
    settle();
    clock += 5000;
    // The time spent is capped in the log: 400,000 ms goes in and 300,000, five minutes, is
    // recorded.
    const auto graded = library->grade(card.id, Grade::good, 400'000);
    ASSERT_TRUE(graded);
    // The result carries the card as it stood before the grade, and undo() needs that copy to put
    // the schedule back.
    EXPECT_EQ(graded->before, card);
    EXPECT_EQ(queued(), (QStringList{"card", "review"}));
    ASSERT_EQ(library->reviews().size(), 1);
    const ReviewLog log = library->reviews().first();
    EXPECT_EQ(log.id, graded->review);
    EXPECT_EQ(log.ms, 300'000);
    EXPECT_EQ(log.prevState, 0);
    EXPECT_EQ(log.grade, 3);
    EXPECT_EQ(log.at, clock);
    EXPECT_EQ(library->cards().first().schedule, FSRS::review(card.schedule, Grade::good, clock));
    // A grade changes the schedule but leaves updatedAt as it was.
    EXPECT_EQ(library->cards().first().updatedAt, card.updatedAt);
    EXPECT_EQ(library->newSeenToday(std::nullopt), 1);
    expectMirrorsMatchStore();

    library->undo(graded->before, graded->review);
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_EQ(library->cards().first().schedule, card.schedule);
    // Undo puts the old schedule back but not the old revision: the card ends one above it, since
    // the undo is itself a write.
    EXPECT_EQ(library->cards().first().rev, card.rev + 1);
    EXPECT_EQ(library->newSeenToday(std::nullopt), 0);
    // The review's own entry has left the queue and a purge stands in its place, next to the card
    // entries of the grade and the undo.
    EXPECT_EQ(queued(), (QStringList{"card", "card", "purgeReview"}));
    expectMirrorsMatchStore();
}

TEST_F(LibraryStudy, QueueOfAnUnknownDeckAllowsTwenty) {
    for (int i = 0; i < 25; ++i) {
        library->addCard(QString::number(i), QStringLiteral("b"), QStringLiteral("no-such-deck"));
        // Each card gets its own creation time, which makes the oldest-first order below certain.
        clock += 1;
    }
    const auto queue = library->queue(QStringLiteral("no-such-deck"), clock);
    ASSERT_EQ(queue.size(), 20);
    EXPECT_EQ(queue.first().front, QStringLiteral("0")); // oldest first
    EXPECT_EQ(library->queue(std::nullopt, clock).size(), 20);
}

// A limit stored by another device is taken as it is, however far below zero.
TEST_F(LibraryStudy, ADeckLimitFarBelowZeroAllowsNoNewCards) {
    Deck d = *library->newDeck(QStringLiteral("d"));
    // The value goes in through the store because setNewPerDay would raise it to 0. Taking the one
    // new card seen today from this minimum would overflow a qint64, and a result wrapped to a
    // huge positive number would let the second card through.
    d.newPerDay = std::numeric_limits<qint64>::min();
    store->put(d, false);
    library->reload(false);
    const Flashcard first = *library->addCard(QStringLiteral("q"), QStringLiteral("a"), d.id);
    library->addCard(QStringLiteral("q2"), QStringLiteral("a2"), d.id);
    library->grade(first.id, Grade::good, 1000); // learning, due in 10 minutes; one new card seen today
    EXPECT_TRUE(library->queue(d.id, clock).isEmpty());
}

TEST_F(LibraryStudy, QueueFollowsTheTimeItIsAskedFor) {
    const Deck d = *library->newDeck(QStringLiteral("d"));
    const Flashcard card = *library->addCard(QStringLiteral("q"), QStringLiteral("a"), d.id);
    library->grade(card.id, Grade::again, 1000); // learning, due in a minute
    const double graded = clock;
    EXPECT_TRUE(library->queue(d.id, graded).isEmpty());
    // The due time itself counts as due: the card is offered at exactly 60,000 ms after the grade
    // and not at 59,999.
    EXPECT_EQ(library->queue(d.id, graded + minute).size(), 1);
    EXPECT_TRUE(library->queue(d.id, graded + minute - 1).isEmpty());
}

TEST_F(LibraryStudy, NewCardAllowanceStartsAgainAtLocalMidnight) {
    // This has to come before the first localTime() call. POSIX zone strings count hours west of
    // UTC as positive, hence the minus sign for a zone to the east.
    const TimeZone zone("XST-3"); // three hours east of UTC, no daylight saving
    clock = localTime(2024, 3, 10, 23, 50);
    const Deck d = *library->newDeck(QStringLiteral("d"));
    library->setNewPerDay(d.id, 2);
    for (const char* front : {"first", "second", "third"}) {
        library->addCard(QString::fromLatin1(front), QStringLiteral("b"), d.id);
        clock += 1000;
    }
    clock = localTime(2024, 3, 10, 23, 59);
    EXPECT_EQ(fronts(library->queue(d.id, clock)), (QStringList{"first", "second"}));
    library->grade(library->queue(d.id, clock).first().id, Grade::good, 1000); // learning, due in 10 minutes
    EXPECT_EQ(library->newSeenToday(d.id), 1);
    // One of the two allowed new cards is used up, leaving room for one. The graded card isn't due
    // until 00:09, so it is missing too.
    EXPECT_EQ(fronts(library->queue(d.id, clock)), QStringList{"second"});

    clock = localTime(2024, 3, 11, 0, 1);
    EXPECT_EQ(library->newSeenToday(d.id), 0);
    // Past midnight the full allowance of two is back and reaches the third card. The first is no
    // longer new and still has eight minutes to wait.
    EXPECT_EQ(fronts(library->queue(d.id, clock)), (QStringList{"second", "third"}));
    // The count follows the clock, not the time the queue is asked for.
    EXPECT_EQ(fronts(library->queue(d.id, localTime(2024, 3, 10, 23, 59))), (QStringList{"second", "third"}));

    clock = localTime(2024, 3, 11, 0, 9);
    // The learning card falls due at this very minute and comes ahead of the new ones. It takes
    // nothing from their allowance, so three cards are offered under a limit of two.
    EXPECT_EQ(fronts(library->queue(d.id, clock)), (QStringList{"first", "second", "third"}));
}

TEST_F(LibraryStudy, ReviewCardsDueLaterTodayAreOffered) {
    const TimeZone zone("XST-3");
    clock = localTime(2024, 3, 10, 10, 0);
    const Flashcard card = *library->addCard(QStringLiteral("q"), QStringLiteral("a"), std::nullopt);
    library->grade(card.id, Grade::easy, 1000); // review, due in 8 days
    const double due = library->cards().first().schedule.due;
    // A full day before the due time is still the previous local day, so the card is held back.
    EXPECT_TRUE(library->queue(std::nullopt, due - day).isEmpty());
    const QDateTime dueAt = QDateTime::fromMSecsSinceEpoch(qint64(due));
    const double morningOfDueDay = double(dueAt.date().startOfDay().toMSecsSinceEpoch()) + 1;
    // One millisecond into the due day is enough, though the due time itself is hours away. Review
    // cards go by the local day, learning cards by the exact moment.
    EXPECT_EQ(library->queue(std::nullopt, morningOfDueDay).size(), 1);
}

TEST_F(LibraryStudy, QueueChangesWhenALearningCardFallsDueOrTheLocalDayEnds) {
    const TimeZone zone("XST-3");
    clock = localTime(2024, 3, 10, 23, 0);
    const Deck d = *library->newDeck(QStringLiteral("d"));
    const Deck other = *library->newDeck(QStringLiteral("other"));
    const Flashcard card = *library->addCard(QStringLiteral("q"), QStringLiteral("a"), d.id);
    library->addCard(QStringLiteral("q2"), QStringLiteral("a2"), other.id);
    const double midnight = localTime(2024, 3, 11, 0, 0);
    // Both cards are new and have no due moment to wait for, so the next change is the end of the
    // local day.
    EXPECT_EQ(library->queueChangesAt(std::nullopt, clock), midnight);

    library->grade(card.id, Grade::again, 1000); // learning, due in a minute
    const double due = library->cards().first().schedule.due;
    ASSERT_GT(due, clock);
    EXPECT_EQ(library->queueChangesAt(std::nullopt, clock), due);
    EXPECT_EQ(library->queueChangesAt(d.id, clock), due);
    // The learning card belongs to the first deck, so its due time, 23:01, doesn't affect this
    // one.
    EXPECT_EQ(library->queueChangesAt(other.id, clock), midnight);
    // Once it is due, the next change is the end of the day.
    EXPECT_EQ(library->queueChangesAt(std::nullopt, due), midnight);
    // The answer is strictly later than the time asked about: at midnight it is the following
    // midnight, not the same one. A caller that waits for each change in turn therefore always
    // moves forward.
    EXPECT_EQ(library->queueChangesAt(std::nullopt, midnight), localTime(2024, 3, 12, 0, 0));
}
