// The cache of decoded records beside the rows.
#include "Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

namespace {
// The table's number is both the index here and the `tbl` value in recordCache, so the order must
// follow RowTable. Names are joined into the SQL because SQLite cannot bind a table name.
const char* const tableNames[] = {"folders", "notes", "decks", "cards", "reviews"};
} // namespace

// The left join keeps rows that have no cached record; those come with print 0 and an empty view.
// The print is passed on without being compared to the row, and the views last only for the call
// of `each`. False can follow after some rows were already handed over.
bool Store::rowsWithCache(RowTable table,
                          const std::function<void(qint64 place, QByteArrayView row, quint64 print,
                                                   QByteArrayView record)>& each) const {
    // The rows as a whole-table read gives them, the table's own scan leading the join.
    const QByteArray sql = QByteArray("SELECT t.rowid, t.row, c.print, c.record FROM ") +
                           tableNames[int(table)] +
                           " AS t LEFT JOIN recordCache AS c ON c.tbl = ? AND c.rid = t.rowid";
    return query(sql.constData(), {qint64(table)}, [&](const Row& row) {
        if (row.isNull(1)) return;
        // `print` is declared NOT NULL, so a NULL here can only mean that the join found no
        // record.
        const bool cached = !row.isNull(2);
        each(row.integer(0), row.bytes(1), cached ? quint64(row.integer(2)) : 0,
             cached ? row.bytes(3) : QByteArrayView());
    });
}

// On an empty table max() gives NULL, which firstText leaves out, so the result is 0, as it is
// when the query fails.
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
        // An empty table gives NULL for both ends and leaves the span unset.
        if (!row.isNull(0)) span.emplace(row.integer(0), row.integer(1));
    });
    return span;
}

// Both ends of the range are included. The scans run on a read-only connection opened for this
// call, so they see committed rows only, not those of a transaction still open elsewhere.
bool Store::sliceRows(RowTable table, qint64 from, qint64 to, bool cache,
                      const std::function<void(qint64 place, QByteArrayView row, quint64 print,
                                               QByteArrayView record)>& each) const {
    // The rows and their cached records are two scans of the same places in the same order, walked side by
    // side: a join would look each row's record up in the cache's tree on its own.
    const QByteArray rowsSql =
        QByteArray("SELECT rowid, row FROM ") + tableNames[int(table)] + " WHERE rowid BETWEEN ?1 AND ?2";
    // The cache's primary key is (tbl, rid), so this order is the order of its tree and needs no
    // sorting.
    const char* const cacheSql =
        "SELECT rid, print, record FROM recordCache WHERE tbl = ?3 AND rid BETWEEN ?1 AND ?2 ORDER BY rid";
    sqlite3* side = openReader();
    if (!side) return false;
    const char* failedSql = rowsSql.constData();
    // Both start as null because finalizing null does nothing, whichever step fails first.
    sqlite3_stmt* rows = nullptr;
    sqlite3_stmt* records = nullptr;
    // One read transaction, so that both scans see the same moment of the file.
    int rc = sqlite3_exec(side, "BEGIN", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(side, rowsSql.constData(), -1, &rows, nullptr);
    if (rc == SQLITE_OK && cache) {
        failedSql = cacheSql;
        rc = sqlite3_prepare_v2(side, cacheSql, -1, &records, nullptr);
    }
    // The view points into SQLite's memory and ends at the statement's next step, so `each` must
    // copy what it keeps.
    const auto bytes = [](sqlite3_stmt* statement, int column) {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_blob(statement, column));
        return QByteArrayView(data, sqlite3_column_bytes(statement, column));
    };
    if (rc == SQLITE_OK) {
        for (sqlite3_stmt* statement : {rows, records}) {
            if (!statement) continue;
            sqlite3_bind_int64(statement, 1, from);
            sqlite3_bind_int64(statement, 2, to);
            if (statement == records) sqlite3_bind_int64(statement, 3, qint64(table));
        }
        // The cached record at or after the current row's place, if any.
        int recordRc = records ? sqlite3_step(records) : SQLITE_DONE;
        failedSql = rowsSql.constData();
        while ((rc = sqlite3_step(rows)) == SQLITE_ROW) {
            const qint64 place = sqlite3_column_int64(rows, 0);
            // With rows at 3, 7, 9 and records at 3, 5, 9, row 7 skips record 5 and stops at 9: it
            // gets no record, and 9 waits for its own row.
            while (recordRc == SQLITE_ROW && sqlite3_column_int64(records, 0) < place)
                recordRc = sqlite3_step(records);
            if (sqlite3_column_type(rows, 1) == SQLITE_NULL) continue;
            const bool cached = recordRc == SQLITE_ROW && sqlite3_column_int64(records, 0) == place;
            each(place, bytes(rows, 1), cached ? quint64(sqlite3_column_int64(records, 1)) : 0,
                 cached ? bytes(records, 2) : QByteArrayView());
        }
        // A failing record scan does not stop the rows, which go on without records, but the call
        // still returns false.
        if (rc == SQLITE_DONE && recordRc != SQLITE_ROW && recordRc != SQLITE_DONE) {
            rc = recordRc;
            failedSql = cacheSql;
        }
    }
    const bool ok = rc == SQLITE_DONE;
    if (!ok) {
        std::printf("Store: %s in: %s\n", sqlite3_errmsg(side), failedSql);
        std::fflush(stdout);
    }
    // Statements go before the connection: sqlite3_close refuses to close while one is left.
    sqlite3_finalize(records);
    sqlite3_finalize(rows);
    sqlite3_exec(side, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(side);
    return ok;
}

// 4,500 records make batches of 2,000, 2,000 and 500. A failed batch does not stop the later ones,
// but makes the result false.
bool Store::cacheRecords(RowTable table, const QList<CachedRecord>& records, qsizetype held) {
    constexpr qsizetype batch = 2000;
    bool ok = true;
    for (qsizetype from = 0; from < records.size(); from += batch) {
        ok = transaction([&] {
                 const char* const insert =
                     "INSERT OR REPLACE INTO recordCache(tbl, rid, print, record) VALUES(?, ?, ?, ?)";
                 const auto guard = statementLock();
                 // Only `tbl` is bound here; sqlite3_reset keeps bindings, so it holds for every
                 // record of the batch.
                 const Statement prepared = prepare(insert, {qint64(table)});
                 if (!prepared) return;
                 sqlite3_stmt* statement = prepared.get();
                 for (qsizetype i = from; i < std::min(records.size(), from + batch); ++i) {
                     const CachedRecord& entry = records[i];
                     sqlite3_bind_int64(statement, 2, entry.place);
                     sqlite3_bind_int64(statement, 3, qint64(entry.print));
                     sqlite3_bind_blob(statement, 4, entry.record.constData(), int(entry.record.size()),
                                       SQLITE_STATIC);
                     // failed() dooms the open transaction, so one bad insert rolls back its whole
                     // batch.
                     if (sqlite3_step(statement) != SQLITE_DONE) failed(insert);
                     sqlite3_reset(statement);
                 }
             }) &&
             ok;
    }
    const std::optional<QString> count =
        firstText("SELECT count(*) FROM recordCache WHERE tbl = ?", {qint64(table)});
    // The scan for leftovers runs only when the count proves there may be some: with `held` 100
    // and 20 records, 120 entries pass and 121 start it.
    if (count && count->toLongLong() > held + records.size()) {
        const QByteArray drop =
            QByteArray("DELETE FROM recordCache WHERE tbl = ? AND rid NOT IN (SELECT rowid "
                       "FROM ") +
            tableNames[int(table)] + ")";
        ok = run(drop.constData(), {qint64(table)}) && ok;
    }
    return ok;
}
