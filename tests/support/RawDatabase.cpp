/*
 * Holds one SQLite connection from construction to destruction and turns query results into text,
 * so tests can compare plain strings.
 */
#include "RawDatabase.h"

#include <sqlite3.h>

RawDatabase::RawDatabase(const QString& path) {
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // While another connection holds a lock, a statement retries for up to five seconds before it
    // fails as busy.
    sqlite3_busy_timeout(db, 5000);
}

RawDatabase::~RawDatabase() {
    sqlite3_close(db);
}

bool RawDatabase::exec(const QString& script) {
    return sqlite3_exec(db, script.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

QList<QStringList> RawDatabase::rows(const QString& sql) {
    QList<QStringList> result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK) return result;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList row;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            // The type is read before the text, because fetching the text may convert the value
            // and leave its type undefined.
            if (sqlite3_column_type(statement, c) == SQLITE_NULL)
                row.append("NULL");
            else
                row.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, c)),
                                             sqlite3_column_bytes(statement, c)));
        }
        result.append(row);
    }
    sqlite3_finalize(statement);
    return result;
}

// Rows starting with a, null and b give "a|NULL|b"; no rows give an empty string.
QString RawDatabase::column(const QString& sql) {
    QStringList firsts;
    for (const QStringList& row : rows(sql))
        firsts.append(row.value(0));
    return firsts.join('|');
}
