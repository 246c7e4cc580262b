// The card rows of one deck, read through the index on the deck id rather than by a walk of the whole table.
#include "Store.h"
#include "StoreIndexes.h"

bool Store::deckCardRows(const QString& deckId, const std::function<void(QByteArrayView row)>& each) const {
    return query("SELECT row FROM cards WHERE " VELNA_CARD_DECK " = ?", {deckId}, [&](const Row& row) {
        if (!row.isNull(0)) each(row.bytes(0));
    });
}
