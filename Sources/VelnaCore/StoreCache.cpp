// The cache of decoded records beside the rows.
#include "Store.h"

#include <sqlite3.h>

#include <algorithm>

namespace {
const char* const tableNames[] = {"folders", "notes", "decks", "cards", "reviews"};
} // namespace

bool Store::rowsWithCache(RowTable table,
                          const std::function<void(qint64 place, QByteArrayView row, quint64 print,
                                                   QByteArrayView record)>& each) const {
    // The rows as a whole-table read gives them, the table's own scan leading the join.
    const QByteArray sql = QByteArray("SELECT t.rowid, t.row, c.print, c.record FROM ") +
                           tableNames[int(table)] +
                           " AS t LEFT JOIN recordCache AS c ON c.tbl = ? AND c.rid = t.rowid";
    return query(sql.constData(), {qint64(table)}, [&](const Row& row) {
        if (row.isNull(1)) return;
        const bool cached = !row.isNull(2);
        each(row.integer(0), row.bytes(1), cached ? quint64(row.integer(2)) : 0,
             cached ? row.bytes(3) : QByteArrayView());
    });
}

qint64 Store::lastPlace(RowTable table) const {
    const QByteArray sql = QByteArray("SELECT max(rowid) FROM ") + tableNames[int(table)];
    return firstText(sql.constData(), {}).value_or(QString()).toLongLong();
}

bool Store::cacheRecords(RowTable table, const QList<CachedRecord>& records, qsizetype held) {
    constexpr qsizetype batch = 2000;
    bool ok = true;
    for (qsizetype from = 0; from < records.size(); from += batch) {
        ok = transaction([&] {
                 const char* const insert =
                     "INSERT OR REPLACE INTO recordCache(tbl, rid, print, record) VALUES(?, ?, ?, ?)";
                 std::lock_guard guard(lock);
                 sqlite3_stmt* statement = prepare(insert, {qint64(table)});
                 if (!statement) return;
                 for (qsizetype i = from; i < std::min(records.size(), from + batch); ++i) {
                     const CachedRecord& entry = records[i];
                     sqlite3_bind_int64(statement, 2, entry.place);
                     sqlite3_bind_int64(statement, 3, qint64(entry.print));
                     sqlite3_bind_blob(statement, 4, entry.record.constData(), int(entry.record.size()),
                                       SQLITE_STATIC);
                     if (sqlite3_step(statement) != SQLITE_DONE) failed(insert);
                     sqlite3_reset(statement);
                 }
                 sqlite3_finalize(statement);
             }) &&
             ok;
    }
    const std::optional<QString> count =
        firstText("SELECT count(*) FROM recordCache WHERE tbl = ?", {qint64(table)});
    if (count && count->toLongLong() > held + records.size()) {
        const QByteArray drop =
            QByteArray("DELETE FROM recordCache WHERE tbl = ? AND rid NOT IN (SELECT rowid "
                       "FROM ") +
            tableNames[int(table)] + ")";
        ok = run(drop.constData(), {qint64(table)}) && ok;
    }
    return ok;
}
