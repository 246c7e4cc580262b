// The card rows of one deck, read through the index on the deck id rather than by a walk of the whole table.
#include "Store.h"
#include "StoreIndexes.h"

#include <sqlite3.h>

// Matches cards by the indexed deck expression, so a row that is not JSON has no deck and is found
// for no id. A deck can be read whole, or its rowids can be listed in ascending order and spans of
// them read apart, both ends included.
bool Store::deckCardRows(const QString& deckId, const std::function<void(QByteArrayView row)>& each) const {
    return query("SELECT row FROM cards WHERE " VELNA_CARD_DECK " = ?", {deckId}, [&](const Row& row) {
        if (!row.isNull(0)) each(row.bytes(0));
    });
}

std::vector<qint64> Store::deckCardPlaces(const QString& deckId) const {
    std::vector<qint64> places;
    query("SELECT rowid FROM cards WHERE " VELNA_CARD_DECK " = ? ORDER BY rowid", {deckId},
          [&](const Row& row) { places.push_back(row.integer(0)); });
    return places;
}

bool Store::deckCardRowsApart(const QString& deckId, qint64 from, qint64 to,
                              const std::function<void(QByteArrayView row)>& each) const {
    // SQLITE_STATIC makes SQLite use these bytes in place, so they must stay alive until the
    // statement is done with them.
    const QByteArray id = deckId.toUtf8();
    return textRowsApart(
        "SELECT row FROM cards WHERE " VELNA_CARD_DECK " = ? AND rowid BETWEEN ? AND ?",
        [&](sqlite3_stmt* statement) {
            sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_STATIC);
            sqlite3_bind_int64(statement, 2, from);
            sqlite3_bind_int64(statement, 3, to);
        },
        each);
}
