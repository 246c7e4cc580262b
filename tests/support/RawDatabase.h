#pragma once
// A second, plain SQLite connection on a database file, for tests that look at or tamper with what the store
// wrote (schema, triggers, locks) without going through it.

#include <QList>
#include <QString>
#include <QStringList>

struct sqlite3;

class RawDatabase {
public:
    explicit RawDatabase(const QString& path);
    ~RawDatabase();
    RawDatabase(const RawDatabase&) = delete;
    RawDatabase& operator=(const RawDatabase&) = delete;

    // Runs a script; false when it fails.
    bool exec(const QString& script);
    // Every row of a query, its columns as texts ("NULL" for a null).
    QList<QStringList> rows(const QString& sql);
    // The first column of every row, joined by "|".
    QString column(const QString& sql);

private:
    sqlite3* db = nullptr;
};
