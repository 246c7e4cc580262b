// What signing out asks of the store: how many records have changes the backend has not got, and a wipe
// that loses none of them.
#include "Decks.h"
#include "QtPrint.h"
#include "Store.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

Note makeNote(const QString& id) {
    Note note;
    note.id = id;
    note.title = "T " + id;
    note.rank = "a";
    return note;
}

Folder makeFolder(const QString& id) {
    Folder folder;
    folder.id = id;
    folder.name = "F " + id;
    folder.rank = "a";
    return folder;
}

Deck makeDeck(const QString& id) {
    Deck deck;
    deck.id = id;
    deck.name = "D";
    return deck;
}

ReviewLog makeReview(const QString& id) {
    ReviewLog review;
    review.id = id;
    review.cardId = "c";
    review.grade = 3;
    return review;
}

class StoreSignOut : public testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<Store> store = std::make_unique<Store>(dir.filePath("library.sqlite"));
};

} // namespace

// Changes count by the record they are about; the sign-out's wipe empties the library only when none of them
// would go with it, or only those the user gave up.
TEST_F(StoreSignOut, UnsentRecordsAndTheWipeThatLosesNone) {
    struct Case {
        const char* name;
        std::function<void(Store&)> write;
        qint64 records;
        bool givenUp; // the user gave up what was queued and held after `write`
        std::function<void(Store&)> after = {};
        Store::WipeOutcome outcome = Store::WipeOutcome::kept;
    };
    const auto holdFirst = [](Store& s) { s.hold({s.outbox(1)[0].seq}, "PLAN_LIMIT"); };
    const QString device = store->deviceId();
    const Case cases[] = {
        {"nothing waits",
         [](Store& s) { s.put(makeNote("n"), std::nullopt, std::nullopt, false); },
         0,
         false,
         {},
         Store::WipeOutcome::wiped},
        {"a new note typed in twice",
         [](Store& s) {
             s.put(makeNote("n"), std::nullopt, std::nullopt, true);
             s.edit(makeNote("n"), "{}");
             s.edit(makeNote("n"), "{\"a\":1}");
         },
         1, false},
        {"a note purged and written again, a review taken back and given again",
         [](Store& s) {
             s.purge("n");
             s.edit(makeNote("n"), "{}");
             s.undo("r");
             s.put(makeReview("r"), true);
         },
         2, false},
        {"held, and queued again",
         [&](Store& s) {
             s.put(makeFolder("f"), std::nullopt, true);
             holdFirst(s);
             s.put(makeFolder("f"), std::nullopt, true);
         },
         1, false},
        {"only held",
         [&](Store& s) {
             s.put(makeDeck("d"), true);
             holdFirst(s);
         },
         1, false},
        {"all given up",
         [&](Store& s) {
             s.put(makeDeck("d"), true);
             holdFirst(s);
             s.put(makeNote("n"), std::nullopt, std::nullopt, true);
         },
         2,
         true,
         {},
         Store::WipeOutcome::wiped},
        {"given up, then written again",
         [](Store& s) { s.put(makeNote("n"), std::nullopt, std::nullopt, true); }, 1, true,
         [](Store& s) { s.edit(makeNote("n"), "{}"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store->wipe();
        c.write(*store);
        EXPECT_EQ(store->unsentRecords(), c.records);
        const std::optional<qint64> givenUpTo = c.givenUp ? std::optional(store->lastQueued()) : std::nullopt;
        if (c.after) c.after(*store);
        const qint64 queuedBefore = store->pendingCount(), heldBefore = store->heldCount();
        const qsizetype notesBefore = store->notes().size();
        EXPECT_EQ(store->wipeUnlessUnsent(givenUpTo), c.outcome);
        if (c.outcome == Store::WipeOutcome::wiped) {
            EXPECT_EQ(store->notes().size(), 0);
            EXPECT_EQ(store->pendingCount() + store->heldCount(), 0);
        } else {
            EXPECT_EQ(store->notes().size(), notesBefore);
            EXPECT_EQ(store->pendingCount(), queuedBefore);
            EXPECT_EQ(store->heldCount(), heldBefore);
        }
    }
    // What a wipe keeps: the device id, and the outbox numbering past every number given.
    store->wipe();
    store->put(makeNote("n"), std::nullopt, std::nullopt, true);
    const qint64 highest = store->lastQueued();
    ASSERT_EQ(store->wipeUnlessUnsent(highest), Store::WipeOutcome::wiped);
    EXPECT_EQ(store->deviceId(), device);
    store->put(makeNote("n"), std::nullopt, std::nullopt, true);
    EXPECT_GT(store->lastQueued(), highest);
}
