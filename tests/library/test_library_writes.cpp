// Writes the store refuses after the library is open (a full disk, a file made read-only): each writer says
// it did not write, the failure is announced once with the store's reason, and nothing changes.
#include "LibraryFixture.h"
#include "RawDatabase.h"

#include <QSignalSpy>

namespace {
// The tests compare the signal's argument with this text, so it must match the message in the
// trigger's RAISE word for word.
const QString reason = QStringLiteral("database or disk is full");

// Every local write queues an outbox entry in its transaction, so a trigger refusing those refuses them all.
const QString refuseOutbox = QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON outbox BEGIN SELECT "
                                            "RAISE(ABORT, 'database or disk is full'); END;");
} // namespace

// Holds a library in which the writers have real work to do: one that finds nothing to change
// would answer nothingToWrite and not reach the refusing trigger. The triggers are added through a
// second handle on the same file, so the library meets them as failures of its own statements.
class LibraryWrites : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        note = *library->newNote(std::nullopt, QStringLiteral("Plan"));
        library->save(note.id, QStringLiteral("Plan"), doc({"q :: a"}));
        trashed = *library->newNote(std::nullopt, QStringLiteral("Old"));
        // Forty days of 86,400,000 ms are 3,456,000,000 ms, more than a 32-bit int holds; the .0
        // makes the product a double. The age gives sweepTrash a note to remove.
        library->setDeleted(trashed.id, start - 40 * 86'400'000.0);
        folder = *library->newFolder(QStringLiteral("Work"), std::nullopt);
        deck = *library->newDeck(QStringLiteral("Biology"));
        card = *library->addCard(QStringLiteral("front"), QStringLiteral("back"), deck.id);
        // A second card is graded, so that undo has an earlier state and a review to take back
        // while "card" keeps its first schedule.
        graded = *library->grade(library->addCard(QStringLiteral("q2"), QStringLiteral("a2"), deck.id)->id,
                                 Grade::good, 1000);
        raw = std::make_unique<RawDatabase>(dir.filePath(QStringLiteral("library.sqlite")));
    }

    Note note, trashed;
    Folder folder;
    Deck deck;
    Flashcard card;
    GradeResult graded;
    std::unique_ptr<RawDatabase> raw;
};

TEST_F(LibraryWrites, EveryWriterTellsItsCallerItDidNotWrite) {
    const auto failed = [](SaveOutcome outcome) { return outcome == SaveOutcome::failed; };
    // An entry gives true when its call reports that it did not write: calls that hand back a
    // record or a count give a result that tests false, the others answer SaveOutcome::failed.
    // Names and texts differ from the stored ones, since an equal value would be nothing to write.
    // The lambdas run in the loop below, once the trigger is in.
    const std::pair<const char*, std::function<bool()>> writers[] = {
        {"newNote", [&] { return !library->newNote(std::nullopt, QStringLiteral("New")); }},
        {"save", [&] { return failed(library->save(note.id, QStringLiteral("Plan"), doc({"changed"}))); }},
        {"setDeleted", [&] { return failed(library->setDeleted(note.id, start)); }},
        {"restoreNote", [&] { return failed(library->restoreNote(trashed.id)); }},
        {"togglePin", [&] { return failed(library->togglePin(note.id)); }},
        {"newFolder", [&] { return !library->newFolder(QStringLiteral("New"), std::nullopt); }},
        {"renameFolder", [&] { return failed(library->renameFolder(folder.id, QStringLiteral("Play"))); }},
        {"trash", [&] { return failed(library->trash(folder.id)); }},
        {"emptyTrash", [&] { return failed(library->emptyTrash()); }},
        {"sweepTrash", [&] { return failed(library->sweepTrash()); }},
        {"newDeck", [&] { return !library->newDeck(QStringLiteral("New")); }},
        {"renameDeck", [&] { return failed(library->renameDeck(deck.id, QStringLiteral("Chemistry"))); }},
        {"setNewPerDay", [&] { return failed(library->setNewPerDay(deck.id, 5)); }},
        {"setDeckDeleted", [&] { return failed(library->setDeckDeleted(deck.id, start)); }},
        {"makeCards", [&] { return !library->makeCards(note.id); }},
        {"addCard", [&] { return !library->addCard(QStringLiteral("f"), QStringLiteral("b"), deck.id); }},
        {"edit", [&] { return failed(library->edit(card.id, QStringLiteral("f2"), QStringLiteral("b2"))); }},
        {"deleteCard", [&] { return failed(library->deleteCard(card.id)); }},
        {"restoreCard", [&] { return failed(library->restoreCard(card.id)); }},
        {"grade", [&] { return !library->grade(card.id, Grade::easy, 1000); }},
        {"undo", [&] { return failed(library->undo(graded.before, graded.review)); }},
    };
    ASSERT_TRUE(raw->exec(refuseOutbox));
    QSignalSpy failures(library.get(), &Library::writeFailed);
    // Taken once, with the trigger already in place, so every writer is measured against the same
    // state; a trace left by one would also fail those after it.
    const QList<Note> notes = library->notes();
    const QList<Flashcard> cards = library->cards();
    const qsizetype reviews = library->reviews().size();
    const qsizetype decks = library->decks().size();
    const QStringList outbox = queued();
    const qint64 version = library->version();
    const int hooksBefore = hooks;
    const QSet<QString> edited = library->edited();
    for (const auto& [name, write] : writers) {
        SCOPED_TRACE(name);
        failures.clear();
        EXPECT_TRUE(write());
        // Fatal, because the next line reads the first signal, which an empty spy does not have.
        ASSERT_EQ(failures.count(), 1);
        EXPECT_EQ(failures.first().first().toString(), reason);
        // Nothing of it was kept, and nothing was read back or announced as a write.
        EXPECT_EQ(library->version(), version);
        EXPECT_EQ(hooks, hooksBefore);
        EXPECT_EQ(queued(), outbox);
        EXPECT_EQ(library->edited(), edited);
        EXPECT_TRUE(library->notes() == notes);
        EXPECT_TRUE(library->cards() == cards);
        EXPECT_EQ(library->reviews().size(), reviews);
        EXPECT_EQ(library->decks().size(), decks);
        expectMirrorsMatchStore();
    }

    // Once the store takes writes again, they are done and said to be.
    ASSERT_TRUE(raw->exec(QStringLiteral("DROP TRIGGER refuse")));
    // Drops the announcement of the last refused writer, so the zero below is about these two
    // calls alone.
    failures.clear();
    EXPECT_EQ(library->togglePin(note.id), SaveOutcome::wrote);
    // The one "q :: a" line gives one card, so the refused save has not left "changed" in its
    // place.
    EXPECT_EQ(library->makeCards(note.id), 1);
    EXPECT_EQ(failures.count(), 0);
}

TEST_F(LibraryWrites, OutcomesTellNothingToWriteFromNoSuchRecord) {
    EXPECT_EQ(library->save(note.id, QStringLiteral("Plan"), doc({"q :: a"})), SaveOutcome::nothingToWrite);
    EXPECT_EQ(library->save(QStringLiteral("gone"), QStringLiteral("Plan"), doc({})),
              SaveOutcome::noSuchRecord);
    EXPECT_EQ(library->save(note.id, QStringLiteral("Plan"), doc({"more"})), SaveOutcome::wrote);
    // Spaces around the name do not count: " Work " equals the stored "Work".
    EXPECT_EQ(library->renameFolder(folder.id, QStringLiteral(" Work ")), SaveOutcome::nothingToWrite);
    EXPECT_EQ(library->edit(card.id, QStringLiteral("front"), QStringLiteral("back")),
              SaveOutcome::nothingToWrite);
    EXPECT_EQ(library->deleteCard(QStringLiteral("gone")), SaveOutcome::noSuchRecord);
    EXPECT_EQ(library->emptyTrash(), SaveOutcome::wrote);
    // The first call removed the note in the trash, so this one and the sweep find nothing. Swept
    // first, the forty-day-old note would still have been there to remove.
    EXPECT_EQ(library->emptyTrash(), SaveOutcome::nothingToWrite);
    EXPECT_EQ(library->sweepTrash(), SaveOutcome::nothingToWrite);
}

// A write of several rows that fails partway keeps none of them.
TEST_F(LibraryWrites, RowsWrittenTogetherAreKeptTogetherOrNotAtAll) {
    // Replaces the trigger by one that refuses outbox entries of a single kind and lets the others
    // through, so a transaction fails after part of its rows are in. IF EXISTS covers the first
    // call, when there is no trigger to drop.
    const auto refuse = [&](const char* kind) {
        raw->exec(QStringLiteral("DROP TRIGGER IF EXISTS refuse"));
        ASSERT_TRUE(
            raw->exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON outbox WHEN NEW.kind = '%1' "
                                     "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;")
                          .arg(QLatin1String(kind))));
    };
    // The deck is taken, then its cards are refused.
    refuse("card");
    EXPECT_EQ(library->setDeckDeleted(deck.id, start), SaveOutcome::failed);
    EXPECT_FALSE(store->decks().first().deletedAt);
    // The card's new schedule is taken, then its review is refused.
    refuse("review");
    EXPECT_FALSE(library->grade(card.id, Grade::good, 1000));
    // Relies on "card", added before the graded one, coming first in the store.
    EXPECT_EQ(store->cards().first().schedule, card.schedule);
    EXPECT_EQ(store->reviews().size(), 1);
    expectMirrorsMatchStore();
}
