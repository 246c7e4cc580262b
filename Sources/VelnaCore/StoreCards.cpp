// Deck, card and review rows.
#include "Store.h"

#include "Decks.h"
#include "JSONBytes.h"

// Reads and writes deck, card and review rows. A record is written as JSON under its id and, when
// `send` is set, queued in the same transaction, so neither is kept without the other.
QList<Deck> Store::decks() const {
    return records<Deck>(RowTable::decks);
}

QList<Flashcard> Store::cards() const {
    return records<Flashcard>(RowTable::cards);
}

QList<ReviewLog> Store::reviews() const {
    return records<ReviewLog>(RowTable::reviews);
}

bool Store::put(const Deck& deck, bool send) {
    return within([&] {
        JSONBytes row;
        deck.write(row);
        // The upsert keeps the row's rowid, which recordCache uses as its place; a REPLACE would
        // give it a new one.
        run("INSERT INTO decks(id,row) VALUES(?,?) ON CONFLICT(id) DO UPDATE SET row=excluded.row",
            {deck.id, row.bytes()});
        if (send) queue("deck", deck.id);
    });
}

bool Store::put(const QList<Flashcard>& cards, bool send) {
    return within([&] {
        for (const Flashcard& card : cards) {
            JSONBytes row;
            card.write(row);
            run("INSERT INTO cards(id,row) VALUES(?,?) ON CONFLICT(id) DO UPDATE SET row=excluded.row",
                {card.id, row.bytes()});
            if (send) queue("card", card.id);
        }
    });
}

bool Store::put(const ReviewLog& review, bool send) {
    return within([&] {
        JSONBytes row;
        review.write(row);
        // A review already stored under this id stays as it is.
        run("INSERT INTO reviews(id,row) VALUES(?,?) ON CONFLICT(id) DO NOTHING", {review.id, row.bytes()});
        if (send) queue("review", review.id);
    });
}

bool Store::undo(const QString& review) {
    return transaction([&] {
        run("DELETE FROM reviews WHERE id = ?", {review});
        // The waiting send is dropped, so the outbox does not hold both a review and its purge.
        run("DELETE FROM outbox WHERE kind = 'review' AND id = ?", {review});
        queue("purgeReview", review);
    });
}
