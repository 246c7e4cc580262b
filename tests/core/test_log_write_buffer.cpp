// The log's writes gathered in memory: every commit is whole for another connection the moment it returns,
// through transactions that spill pages into the log and roll back, checkpoints that start the log over,
// and reopening.
#include "LogWriteBuffer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sqlite3.h>
#include <string>

namespace {

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path) { EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK); }
    ~Db() { sqlite3_close(db); }
    int exec(const std::string& sql) const {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    std::string text(const std::string& sql) const {
        sqlite3_stmt* statement = nullptr;
        std::string out = "<error>";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            out = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        return out;
    }
};

// What the table holds, as SQLite sums it: the count and a digest of every row.
std::string digestSql() {
    return "SELECT count(*) || ':' || coalesce(sum(k * length(v) + unicode(substr(v, -1))), 0) FROM t";
}

std::string digest(const std::map<int, std::string>& rows) {
    long long sum = 0;
    for (const auto& [k, v] : rows)
        sum += k * (long long)v.size() + v.back();
    return std::to_string(rows.size()) + ':' + std::to_string(sum);
}

} // namespace

TEST(LogWriteBuffer, EveryCommitIsWholeForAnotherConnectionThroughSpillsRollbacksAndRestarts) {
    ASSERT_TRUE(useLogWriteBuffer());
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        QTemporaryDir dir;
        const std::string path = dir.filePath(QStringLiteral("log.sqlite")).toStdString();
        std::map<int, std::string> model;
        {
            Db writer(path), reader(path), copier(path);
            ASSERT_EQ(
                writer.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; "
                            "PRAGMA wal_autocheckpoint=0; CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT)"),
                SQLITE_OK);
            // A cache of a few pages spills a large transaction into the log before its commit.
            ASSERT_EQ(writer.exec("PRAGMA cache_size=8"), SQLITE_OK);
            std::mt19937 random(seed);
            for (int round = 0; round < 60; ++round) {
                std::map<int, std::string> next = model;
                ASSERT_EQ(writer.exec("BEGIN"), SQLITE_OK);
                const int changes = 1 + int(random() % 300);
                for (int i = 0; i < changes; ++i) {
                    const int k = int(random() % 2000);
                    if (random() % 5 == 0) {
                        ASSERT_EQ(writer.exec("DELETE FROM t WHERE k = " + std::to_string(k)), SQLITE_OK);
                        next.erase(k);
                        continue;
                    }
                    // Some rows outgrow a page and go on in overflow pages.
                    const std::string v(1 + random() % (random() % 4 == 0 ? 9000 : 300),
                                        char('a' + random() % 26));
                    ASSERT_EQ(writer.exec("INSERT OR REPLACE INTO t VALUES(" + std::to_string(k) + ", '" + v +
                                          "')"),
                              SQLITE_OK);
                    next[k] = v;
                }
                if (random() % 4 == 0) {
                    ASSERT_EQ(writer.exec("ROLLBACK"), SQLITE_OK);
                } else {
                    ASSERT_EQ(writer.exec("COMMIT"), SQLITE_OK);
                    model = std::move(next);
                }
                EXPECT_EQ(reader.text(digestSql()), digest(model)) << "round " << round;
                // Copied into the file now and then, so that the log starts over from its beginning.
                if (random() % 3 == 0) {
                    EXPECT_EQ(sqlite3_wal_checkpoint_v2(copier.db, nullptr, SQLITE_CHECKPOINT_PASSIVE,
                                                        nullptr, nullptr),
                              SQLITE_OK);
                }
            }
            EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
        }
        Db reopened(path);
        EXPECT_EQ(reopened.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(reopened.text(digestSql()), digest(model));
    }
}
