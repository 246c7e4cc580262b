// What the flashcard pages ask the library: decks and live cards by id, the counts over the live cards, a
// deck's cards in order and searched by folded text, and taking a grade back without undoing later edits.
#include "FSRS.h"
#include "LibraryFixture.h"

#include <QRandomGenerator>
#include <QSignalSpy>

namespace {
constexpr double minute = 60'000;
constexpr double day = 86'400'000;
} // namespace

using LibraryDeckViews = LibraryFixture;

TEST_F(LibraryDeckViews, DecksAndLiveCardsById) {
    const Deck deck = *library->newDeck("Cells");
    library->setDeckDeleted(deck.id, clock);
    ASSERT_TRUE(library->deck(deck.id));
    EXPECT_TRUE(library->deck(deck.id)->deletedAt); // found while soft-deleted
    EXPECT_FALSE(library->deck("no-such-deck"));

    const Flashcard loose = *library->addCard("q", "a", std::nullopt);
    EXPECT_EQ(library->card(loose.id)->front, "q");
    library->deleteCard(loose.id);
    EXPECT_FALSE(library->card(loose.id));
    EXPECT_FALSE(library->card("no-such-card"));

    // A card whose note is in the trash is not live.
    const Note note = *library->newNote(std::nullopt, "Geo");
    library->save(note.id, "Geo", doc({"Capital of France :: Paris"}));
    library->makeCards(note.id);
    const QString made = library->liveCards().first().id;
    EXPECT_TRUE(library->card(made));
    library->setDeleted(note.id, clock);
    EXPECT_FALSE(library->card(made));
}

TEST_F(LibraryDeckViews, CountsOverTheLiveCards) {
    const Deck kept = *library->newDeck("Kept");
    const Deck gone = *library->newDeck("Gone");
    const auto add = [&](const std::optional<QString>& deck, qint64 state, double due) {
        Flashcard card = *library->addCard("q", "a", deck);
        card.schedule.state = state;
        card.schedule.due = due;
        store->put({card}, false);
        return card;
    };
    add(kept.id, Schedule::newCard, clock);
    add(kept.id, Schedule::review, clock + 3 * day);
    add(kept.id, Schedule::learning, clock + 10 * minute);
    add(std::nullopt, Schedule::review, clock - day);
    add(gone.id, Schedule::relearning, clock + day);
    add(QStringLiteral("never-held"), Schedule::review, 1e300); // synced from far ahead
    library->reload(false);
    library->setDeckDeleted(gone.id, clock);                        // takes its card with it
    const Flashcard stray = add(gone.id, Schedule::newCard, clock); // filed into the deleted deck later
    library->reload(false);

    const CardStats& stats = library->cardStats();
    EXPECT_EQ(stats.all, 6);
    EXPECT_EQ(stats.fresh, 2);
    EXPECT_EQ(stats.learned, 3);
    EXPECT_EQ(stats.deckless, 3);                            // no deck, a deck not held, a deleted deck
    EXPECT_EQ(library->nextDue(clock), clock + 10 * minute); // strictly after
    EXPECT_EQ(library->nextDue(clock + 10 * minute), clock + 3 * day);
    EXPECT_EQ(library->nextDue(clock + 3 * day), 1e300);
    EXPECT_FALSE(library->nextDue(1e300));

    // Answers follow the library.
    library->deleteCard(stray.id);
    EXPECT_EQ(library->cardStats().all, 5);
    EXPECT_EQ(library->cardStats().deckless, 2);
    library->setDeckDeleted(kept.id, clock);
    EXPECT_EQ(library->cardStats().all, 2);
    library->setDeckDeleted(kept.id, std::nullopt);
    library->renameDeck(gone.id, "Still gone"); // a deck change alone
    EXPECT_EQ(library->cardStats().all, 5);
    EXPECT_EQ(library->cardStats().deckless, 2);
}

// The due count is the queue's length and the card count the list's, for every deck and for all of them,
// however the cards stand.
TEST_F(LibraryDeckViews, DueCountsAreTheQueuesLengths) {
    QRandomGenerator random(7);
    QStringList decks;
    for (int i = 0; i < 3; ++i)
        decks << library->newDeck(QString::number(i))->id;
    library->setNewPerDay(decks[1], 3);
    for (int i = 0; i < 120; ++i) {
        const int pick = random.bounded(4);
        Flashcard card = *library->addCard("q", "a", pick == 3 ? std::nullopt : std::optional(decks[pick]));
        card.schedule.state = random.bounded(4);
        card.schedule.due = clock + (random.bounded(80) - 40) * 30 * minute;
        store->put({card}, false);
        clock += 1;
    }
    library->reload(false);
    const Flashcard first = library->liveCards().first();
    library->grade(first.id, Grade::again, 1000); // a new card seen today, when it was new
    for (const double at : {clock, clock + 3 * 60 * minute, clock + day})
        for (const std::optional<QString>& deck :
             {std::optional<QString>(), std::optional(decks[0]), std::optional(decks[1]),
              std::optional(decks[2]), std::optional<QString>("no-such-deck")})
            EXPECT_EQ(library->dueCount(deck, at), library->queue(deck, at).size())
                << deck.value_or("all").toStdString();
    for (const std::optional<QString>& deck :
         {std::optional<QString>(), std::optional(decks[0]), std::optional(decks[1]),
          std::optional<QString>("no-such-deck")})
        EXPECT_EQ(library->cardCount(deck), library->cards(deck).size())
            << deck.value_or("all").toStdString();
}

TEST_F(LibraryDeckViews, ADecksCardsAreListedOldestFirstThenById) {
    const Deck deck = *library->newDeck("d");
    const Flashcard b = *library->addCard("b", "x", deck.id);
    clock += 1000;
    library->addCard("c", "x", deck.id);
    library->addCard("elsewhere", "x", std::nullopt);
    // Two cards made at the same moment are ordered by id, whatever order the store keeps them in.
    Flashcard twin1 = b;
    twin1.id = "ffffffff-twin";
    twin1.front = "twin z";
    Flashcard twin2 = b;
    twin2.id = "00000000-twin";
    twin2.front = "twin a";
    store->put({twin1, twin2}, false);
    library->reload(false);
    EXPECT_EQ(fronts(library->deckCards(deck.id)), (QStringList{"twin a", "b", "twin z", "c"}));
    EXPECT_TRUE(library->deckCards("no-such-deck").isEmpty());

    library->deleteCard(b.id);
    EXPECT_EQ(fronts(library->deckCards(deck.id)), (QStringList{"twin a", "twin z", "c"}));
}

// A large deck's first rows come at once and the rest from a worker. Whether the worker finished first, a
// search overtook it, a write changed a card meanwhile or the library went, the deck lists and finds what
// reading it whole does.
TEST_F(LibraryDeckViews, ALargeDecksFirstRowsComeAtOnceAndTheRestAsReadWhole) {
    const Deck deck = *library->newDeck("big");
    QRandomGenerator random(5);
    const double start = clock;
    for (int i = 0; i < 300; ++i) {
        clock = start + random.bounded(200) * minute; // stored out of order, some at the same moment
        library->addCard(QStringLiteral("card %1 %2").arg(i).arg(i % 3 ? "plain" : "starred"), "back",
                         i % 10 ? std::optional(deck.id) : std::nullopt);
    }
    const QList<Flashcard> whole = library->deckCards(deck.id);
    const QList<Flashcard> starred = library->deckCards(deck.id, "STARRED");
    const QList<Flashcard> listed = library->cards(deck.id);
    ASSERT_EQ(whole.size(), 270);
    const auto reopen = [&] {
        library.reset();
        library = std::make_unique<Library>(store);
    };

    // The worker finishes: its rows are the deck's, ordered and searched as before.
    reopen();
    Library::DeckHead head = library->deckCardsAhead(deck.id, 20);
    EXPECT_EQ(head.count, 270);
    EXPECT_EQ(fronts(head.cards), fronts(whole.mid(0, 20)));
    QSignalSpy read(library.get(), &Library::deckCardsRead);
    ASSERT_TRUE(read.wait(10'000));
    EXPECT_EQ(read.first().first().toString(), deck.id);
    EXPECT_EQ(library->deckCards(deck.id), whole);
    EXPECT_EQ(library->cards(deck.id), listed);
    EXPECT_EQ(library->deckCards(deck.id, "starred"), starred);
    head = library->deckCardsAhead(deck.id, 20); // held now: every card
    EXPECT_EQ(head.cards, whole);

    // A search before the worker is done waits for it.
    reopen();
    EXPECT_EQ(library->deckCardsAhead(deck.id, 20).count, 270);
    EXPECT_EQ(library->deckCards(deck.id, "starred"), starred);
    EXPECT_EQ(library->deckCards(deck.id), whole);

    // A card written meanwhile is listed as it is now.
    reopen();
    library->deckCardsAhead(deck.id, 20);
    const QString changed = whole.last().id;
    ASSERT_EQ(library->edit(changed, "edited starred", "back"), SaveOutcome::wrote);
    const QList<Flashcard> after = library->deckCards(deck.id);
    ASSERT_EQ(after.size(), 270);
    EXPECT_EQ(after.last().front, "edited starred");
    EXPECT_EQ(library->deckCards(deck.id, "starred").size(),
              starred.size() + (whole.last().front.contains("starred") ? 0 : 1));

    // The library goes while the worker reads.
    reopen();
    library->deckCardsAhead(deck.id, 20);
    reopen();
    EXPECT_EQ(library->deckCards(deck.id), after);

    // Thousands of cards are read in slices at once, each on a connection of its own.
    QList<Flashcard> more;
    for (int i = 0; i < 4200; ++i) {
        Flashcard c = whole[i % whole.size()];
        c.id = QStringLiteral("%1-more").arg(i, 8, 10, QLatin1Char('0'));
        c.front = QStringLiteral("more %1").arg(i);
        c.createdAt = start + random.bounded(1000) * minute;
        more.append(c);
    }
    ASSERT_TRUE(store->put(more, false));
    reopen();
    const QList<Flashcard> all = library->deckCards(deck.id); // read here, through the index
    ASSERT_EQ(all.size(), 4470);                              // two slices
    reopen();
    EXPECT_EQ(library->deckCardsAhead(deck.id, 20).cards, all.mid(0, 20));
    QSignalSpy slices(library.get(), &Library::deckCardsRead);
    ASSERT_TRUE(slices.wait(20'000));
    EXPECT_EQ(library->deckCards(deck.id), all);
}

TEST_F(LibraryDeckViews, SearchFoldsBothSides) {
    const Deck deck = *library->newDeck("d");
    const QStringList cards[] = {
        {"Café au lait", "a drink"},
        {"Capital", "PARIS"},
        {QString::fromUtf8("مدرسـة"), QString::fromUtf8("إلى")},
        {"line one\nline two", "x"},
        {"Ｗｉｄｅ", "x"},
    };
    for (const QStringList& card : cards) {
        library->addCard(card[0], card[1], deck.id);
        clock += 1;
    }
    const std::pair<QString, QStringList> table[] = {
        {"", {"Café au lait", "Capital", QString::fromUtf8("مدرسـة"), "line one\nline two", "Ｗｉｄｅ"}},
        {" \t ", {"Café au lait", "Capital", QString::fromUtf8("مدرسـة"), "line one\nline two", "Ｗｉｄｅ"}},
        {"CAFE", {"Café au lait"}},
        {"  cafe\t", {"Café au lait"}}, // spaces and tabs at the ends do not count
        {"e au", {"Café au lait"}},     // inner spaces do
        {"paris", {"Capital"}},         // found in the back
        {"ca", {"Café au lait", "Capital"}},
        {QString::fromUtf8("مدرسه"), {QString::fromUtf8("مدرسـة")}}, // tatweel dropped, taa marbuta as haa
        {QString::fromUtf8("الي"), {QString::fromUtf8("مدرسـة")}},   // alef forms, alef maqsura as yaa
        {"one\nline", {"line one\nline two"}},
        {"wide", {"Ｗｉｄｅ"}},
        {"\nline one", {}}, // line breaks at the ends are kept
        {"nothing", {}},
    };
    for (const auto& [query, expected] : table)
        EXPECT_EQ(fronts(library->deckCards(deck.id, query)), expected) << query.toStdString();

    // Edited texts are searched as they are now.
    const QString capital = library->deckCards(deck.id, "capital").first().id;
    library->edit(capital, "Capitale", "Rome");
    EXPECT_TRUE(library->deckCards(deck.id, "paris").isEmpty());
    EXPECT_EQ(fronts(library->deckCards(deck.id, "rome")), QStringList{"Capitale"});
}

TEST_F(LibraryDeckViews, UndoingAGradePutsBackOnlyTheSchedule) {
    const Deck deck = *library->newDeck("d");
    const Flashcard card = *library->addCard("q", "a", deck.id);
    clock += 5000;
    const GradeResult graded = *library->grade(card.id, Grade::again, 3000);

    // Edited and moved since: the edit stays, the schedule goes back, one revision later.
    library->edit(card.id, "q2", "a2");
    const qint64 rev = library->cards().first().rev;
    settle();
    EXPECT_EQ(library->undo(graded.before, graded.review), SaveOutcome::wrote);
    const Flashcard now = library->cards().first();
    EXPECT_EQ(now.front, "q2");
    EXPECT_EQ(now.schedule, card.schedule);
    EXPECT_EQ(now.rev, rev + 1);
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_EQ(queued(), (QStringList{"card", "purgeReview"}));
    expectMirrorsMatchStore();

    // Deleted since: it stays deleted.
    const GradeResult again = *library->grade(card.id, Grade::good, 3000);
    library->deleteCard(card.id);
    library->undo(again.before, again.review);
    EXPECT_TRUE(library->cards().first().deletedAt);
    EXPECT_EQ(library->cards().first().schedule, card.schedule);
    EXPECT_TRUE(library->reviews().isEmpty());

    // Purged since: only the review goes.
    library->restoreCard(card.id);
    const GradeResult third = *library->grade(card.id, Grade::good, 3000);
    store->drop("card", card.id); // a deletion from another device
    library->reload(false);
    settle();
    EXPECT_EQ(library->undo(third.before, third.review), SaveOutcome::wrote);
    EXPECT_TRUE(library->cards().isEmpty());
    EXPECT_TRUE(library->reviews().isEmpty());
    EXPECT_EQ(queued(), QStringList{"purgeReview"});
    expectMirrorsMatchStore();
}
