#pragma once
// A deck's cards read whole on a worker while its page shows the first of them: the rows found through the
// store's index by deck, decoded and folded for searching as they come, then put in the page's order. Whoever
// needs it first runs it: the worker, or the main thread when it needs the cards before the worker began.

#include "Decks.h"
#include "Store.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <latch>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One card's texts as searching needs them.
struct DeckTexts {
    QString front;
    QString back;
    bool folded = false;
    QString foldedFront;
    QString foldedBack;
};

// The cards of a deck's rows that have these prints, read through the store's index by deck, each with its
// print. A row written since the prints were taken, or one SQLite reads another deck in, is not among them.
std::vector<std::pair<quint64, Flashcard>> readDeckRows(const Store& store, const QString& deckId,
                                                        const std::vector<quint64>& prints);

// The deck page's order: oldest first, equal times by id.
bool listedBefore(const Flashcard& a, const Flashcard& b);

struct DeckRead {
    // Given: the deck's live cards in the page's order, by the print of their row, with the whole card of
    // those the library holds; where the library lists each; and the version of the live cards they were
    // taken from.
    std::shared_ptr<const Store> store;
    QString deckId;
    quint64 liveVersion = 0;
    std::vector<quint64> prints;
    std::vector<std::pair<size_t, Flashcard>> held; // where in prints, and the card
    std::vector<qsizetype> listedAt;                // aligned with prints

    // Made: the places of the cards read, and when every card was found, the cards as the library lists
    // them and in the page's order, with their texts folded.
    std::vector<std::optional<Flashcard>> cards; // aligned with prints
    std::vector<size_t> decoded;                 // of those read
    bool whole = false;
    QList<Flashcard> listed;
    QList<Flashcard> ordered;
    std::vector<DeckTexts> texts; // aligned with prints

    std::atomic<bool> started{false};
    std::latch done{1};

    // Reads, then calls `told` (when given) before anyone waiting hears it is done.
    void run(const std::function<void()>& told = {});
    // Runs it here unless it began elsewhere, then waits for it.
    void finish() {
        if (!started.exchange(true)) run();
        done.wait();
    }
};
