#pragma once
// SQL run on a library's file through a connection of its own, as another program would.

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <sqlite3.h>

inline void outsideSQL(const QString& path, const QByteArray& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
}
