// A start's library takes its cards after it is made, while the window is built: whatever other threads
// write meanwhile, and whenever the cards are first asked for, it answers as a library read afresh.
#include "LibraryFixture.h"

#include <QCoreApplication>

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
