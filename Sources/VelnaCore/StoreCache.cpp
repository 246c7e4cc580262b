// The cache of decoded records beside the rows.
#include "Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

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

std::optional<std::pair<qint64, qint64>> Store::placeSpan(RowTable table) const {
    // Each end a query of its own: SQLite finds min or max alone at one end of the table, but both in one
    // aggregate by a scan of every row.
    const QByteArray name = tableNames[int(table)];
    const QByteArray sql = "SELECT (SELECT min(rowid) FROM " + name + "), (SELECT max(rowid) FROM " + name + ")";
    std::optional<std::pair<qint64, qint64>> span;
    query(sql.constData(), {}, [&](const Row& row) {
        if (!row.isNull(0)) span.emplace(row.integer(0), row.integer(1));
    });
    return span;
}

bool Store::sliceRows(RowTable table, qint64 from, qint64 to, bool cache,
                      const std::function<void(qint64 place, QByteArrayView row, quint64 print,
                                               QByteArrayView record)>& each) const {
    const QByteArray sql =
        QByteArray(cache ? "SELECT t.rowid, t.row, c.print, c.record FROM " : "SELECT t.rowid, t.row FROM ") +
        tableNames[int(table)] +
        (cache ? " AS t LEFT JOIN recordCache AS c ON c.tbl = ?3 AND c.rid = t.rowid" : " AS t") +
        " WHERE t.rowid BETWEEN ?1 AND ?2";
    sqlite3* side = openReader();
    if (!side) return false;
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(side, sql.constData(), -1, &statement, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(statement, 1, from);
        sqlite3_bind_int64(statement, 2, to);
        if (cache) sqlite3_bind_int64(statement, 3, qint64(table));
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            if (sqlite3_column_type(statement, 1) == SQLITE_NULL) continue;
            const auto bytes = [&](int column) {
                const auto* data = reinterpret_cast<const char*>(sqlite3_column_blob(statement, column));
                return QByteArrayView(data, sqlite3_column_bytes(statement, column));
            };
            const bool cached = cache && sqlite3_column_type(statement, 2) != SQLITE_NULL;
            each(sqlite3_column_int64(statement, 0), bytes(1),
                 cached ? quint64(sqlite3_column_int64(statement, 2)) : 0,
                 cached ? bytes(3) : QByteArrayView());
        }
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok) {
        std::printf("Store: %s in: %s\n", sqlite3_errmsg(side), sql.constData());
        std::fflush(stdout);
    }
    sqlite3_finalize(statement);
    sqlite3_close(side);
    return ok;
}

bool Store::cacheRecords(RowTable table, const QList<CachedRecord>& records, qsizetype held) {
    constexpr qsizetype batch = 2000;
    bool ok = true;
    for (qsizetype from = 0; from < records.size(); from += batch) {
        ok = transaction([&] {
                 const char* const insert =
                     "INSERT OR REPLACE INTO recordCache(tbl, rid, print, record) VALUES(?, ?, ?, ?)";
                 const auto guard = statementLock();
                 const Statement prepared = prepare(insert, {qint64(table)});
                 if (!prepared) return;
                 sqlite3_stmt* statement = prepared.get();
                 for (qsizetype i = from; i < std::min(records.size(), from + batch); ++i) {
                     const CachedRecord& entry = records[i];
                     sqlite3_bind_int64(statement, 2, entry.place);
                     sqlite3_bind_int64(statement, 3, qint64(entry.print));
                     sqlite3_bind_blob(statement, 4, entry.record.constData(), int(entry.record.size()),
                                       SQLITE_STATIC);
                     if (sqlite3_step(statement) != SQLITE_DONE) failed(insert);
                     sqlite3_reset(statement);
                 }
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
