// The card rows of one deck, read through the index on the deck id rather than by a walk of the whole table.
#include "Store.h"
#include "StoreIndexes.h"

#include <cstdio>
#include <sqlite3.h>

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
    const char* const sql = "SELECT row FROM cards WHERE " VELNA_CARD_DECK " = ? AND rowid BETWEEN ? AND ?";
    sqlite3* reader = openReader();
    if (!reader) return false;
    const auto fail = [&](const char* what) {
        std::printf("Store: %s in: %s\n", sqlite3_errmsg(reader), what);
        std::fflush(stdout);
    };
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(reader, sql, -1, &statement, nullptr) == SQLITE_OK;
    if (ok) {
        const QByteArray id = deckId.toUtf8();
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, from);
        sqlite3_bind_int64(statement, 3, to);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            if (sqlite3_column_type(statement, 0) != SQLITE_NULL)
                each(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                    sqlite3_column_bytes(statement, 0)));
        ok = step == SQLITE_DONE;
    }
    if (!ok) fail(sql);
    sqlite3_finalize(statement);
    sqlite3_close(reader);
    return ok;
}
