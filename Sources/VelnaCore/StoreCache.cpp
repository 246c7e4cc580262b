// The cache of decoded records beside the rows.
#include "Store.h"

#include <sqlite3.h>

#include <algorithm>

bool Store::cachedRecords(RowTable table,
                          const std::function<void(quint64 print, QByteArrayView record)>& each) const {
    return query("SELECT print, record FROM rowCache WHERE tbl = ?", {qint64(table)},
                 [&](const Row& row) { each(quint64(row.integer(0)), row.bytes(1)); });
}

bool Store::cacheRecords(RowTable table, const QList<std::pair<quint64, QByteArray>>& records,
                         const QList<quint64>& gone) {
    constexpr qsizetype batch = 2000;
    bool ok = true;
    for (qsizetype from = 0; from < records.size() || from < gone.size(); from += batch) {
        ok =
            transaction([&] {
                const char* const insert =
                    "INSERT OR REPLACE INTO rowCache(tbl, print, record) VALUES(?, ?, ?)";
                std::lock_guard guard(lock);
                sqlite3_stmt* statement = prepare(insert, {qint64(table)});
                if (!statement) return;
                for (qsizetype i = from; i < std::min(records.size(), from + batch); ++i) {
                    const QByteArray& record = records[i].second;
                    sqlite3_bind_int64(statement, 2, qint64(records[i].first));
                    sqlite3_bind_blob(statement, 3, record.constData(), int(record.size()), SQLITE_STATIC);
                    if (sqlite3_step(statement) != SQLITE_DONE) failed(insert);
                    sqlite3_reset(statement);
                }
                sqlite3_finalize(statement);
                for (qsizetype i = from; i < std::min(gone.size(), from + batch); ++i)
                    run("DELETE FROM rowCache WHERE tbl = ? AND print = ?", {qint64(table), qint64(gone[i])});
            }) &&
            ok;
    }
    return ok;
}
