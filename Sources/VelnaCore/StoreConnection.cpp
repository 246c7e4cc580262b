// Opening the database, the statement primitives and transactions.
#include "LogWriteBuffer.h"
#include "Store.h"
#include "StoreIndexes.h"
#include "StorePragmas.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>

#include <chrono>
#include <cstdio>
#include <sqlite3.h>
#include <thread>

namespace {
// SQLite's count of its own memory takes one process-wide mutex at every allocation and free, which threads
// writing and reading on connections of their own then queue on; nothing here reads the count or sets a
// heap limit. Set before SQLite starts: afterwards the call is refused and changes nothing.
[[maybe_unused]] const bool memoryUncounted = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;

// A new file gets 16 KB pages: a pull of a long history inserts a million rows at random places in the id
// indexes, and in shallower trees that takes a fifth less time; the start costs the same, a single save a
// few hundredths of a millisecond more. A file that exists keeps the pages it has.
const char* const pragmas = "PRAGMA page_size=16384; PRAGMA journal_mode=WAL; " VELNA_CONNECTION_PRAGMAS;

// The tables are a file format: existing files are left as they are, and a file made before a table was added
// gets it when opened. The indexes only speed up reading: the queued entries of one record, which every
// write's settle and every pull asks, and the reviews of new cards by their time (see indexReviews), and
// the cards of a deck, which a deck page reads whole. The versions of notes and bodies are asked of every
// note before and after each pull, which would otherwise read every note's row and every body: two small
// indexes answer it. recordCache holds records already decoded from rows, by the place of the row and the
// fingerprint of its text; it can always be made again (and replaces the cache an earlier build kept by
// fingerprint alone).
const char* const schema =
    "CREATE TABLE IF NOT EXISTS folders(id TEXT PRIMARY KEY, row TEXT NOT NULL, owner TEXT);\n"
    "CREATE TABLE IF NOT EXISTS notes(id TEXT PRIMARY KEY, row TEXT NOT NULL, owner TEXT, "
    "contentVersion INTEGER NOT NULL DEFAULT 0);\n"
    "CREATE TABLE IF NOT EXISTS bodies(noteId TEXT PRIMARY KEY, json TEXT NOT NULL, "
    "version INTEGER NOT NULL DEFAULT 0, updatedAt REAL NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS outbox(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
    "id TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS kv(key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS decks(id TEXT PRIMARY KEY, row TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS cards(id TEXT PRIMARY KEY, row TEXT NOT NULL);\n"
    "CREATE TABLE IF NOT EXISTS reviews(id TEXT PRIMARY KEY, row TEXT NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS outbox_record ON outbox(kind, id, seq);\n"
    "DROP INDEX IF EXISTS reviews_at;\n"
    "CREATE INDEX IF NOT EXISTS cards_deck ON cards(" VELNA_CARD_DECK ");\n"
    "CREATE INDEX IF NOT EXISTS notes_content_version ON notes(id, contentVersion);\n"
    "CREATE INDEX IF NOT EXISTS bodies_version ON bodies(noteId, version);\n"
    "CREATE TABLE IF NOT EXISTS recordCache(tbl INTEGER NOT NULL, rid INTEGER NOT NULL, print INTEGER NOT "
    "NULL, record BLOB NOT NULL, PRIMARY KEY(tbl, rid)) WITHOUT ROWID;\n"
    "DROP TABLE IF EXISTS rowCache;\n"
    // Changes the backend refused, kept until they are sent again, and the records seen by a full re-pull
    // the backend asked for.
    "CREATE TABLE IF NOT EXISTS held(seq INTEGER PRIMARY KEY AUTOINCREMENT, kind TEXT NOT NULL, "
    "id TEXT NOT NULL, code TEXT NOT NULL);\n"
    "CREATE INDEX IF NOT EXISTS held_record ON held(kind, id);\n"
    "CREATE TABLE IF NOT EXISTS pullSeen(kind TEXT NOT NULL, id TEXT NOT NULL, PRIMARY KEY(kind, id)) "
    "WITHOUT ROWID;";

// Every table (or view) of a database but SQLite's own, by lowercase name, with its columns as SQLite reports
// them. Nothing when the database cannot be read; SQLite's message is then in `error`.
std::optional<QMap<QString, QString>> tableShapes(sqlite3* db, QString& error) {
    const char* const sql = "SELECT m.name, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk "
                            "FROM sqlite_master AS m, pragma_table_info(m.name) AS p "
                            "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                            "ORDER BY m.name, p.cid";
    sqlite3_stmt* statement = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
    QMap<QString, QString> shapes;
    const auto column = [&statement](int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
    };
    if (rc == SQLITE_OK)
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            QStringList parts;
            for (int i = 1; i < 6; ++i)
                parts.append(column(i));
            shapes[column(0).toLower()] += parts.join(u' ').toLower() + u';';
        }
    if (rc != SQLITE_DONE) error = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(statement);
    if (rc == SQLITE_DONE) return shapes;
    return std::nullopt;
}

// The tables the schema makes, read back from a database made by it in memory.
QMap<QString, QString> libraryShapes() {
    sqlite3* db = nullptr;
    QString error;
    std::optional<QMap<QString, QString>> shapes;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
        sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK)
        shapes = tableShapes(db, error);
    sqlite3_close(db);
    return shapes.value_or(QMap<QString, QString>());
}
} // namespace

QString Store::StoreError::description() const {
    const char* name = "open";
    switch (kind) {
    case Kind::open:
        break;
    case Kind::sql:
        name = "sql";
        break;
    case Kind::foreign:
        name = "foreign";
        break;
    case Kind::unwritable:
        name = "unwritable";
        break;
    }
    return QStringLiteral("%1(\"%2\")").arg(QLatin1String(name), detail);
}

sqlite3* Store::openReader() const {
    sqlite3* reader = nullptr;
    // No mutex of SQLite's own: the connection is one thread's alone.
    if (sqlite3_open_v2(filePath.toUtf8().constData(), &reader, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::printf("Store: %s in: opening a reader\n", reader ? sqlite3_errmsg(reader) : "out of memory");
        std::fflush(stdout);
        sqlite3_close(reader);
        return nullptr;
    }
    sqlite3_busy_timeout(reader, busyTimeoutMs);
    return reader;
}

bool Store::textRowsApart(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                          const std::function<void(QByteArrayView row)>& each) const {
    sqlite3* reader = openReader();
    if (!reader) return false;
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_prepare_v2(reader, sql, -1, &statement, nullptr) == SQLITE_OK;
    if (ok) {
        bind(statement);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW)
            if (sqlite3_column_type(statement, 0) != SQLITE_NULL)
                each(QByteArrayView(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)),
                                    sqlite3_column_bytes(statement, 0)));
        ok = step == SQLITE_DONE;
    }
    if (!ok) {
        std::printf("Store: %s in: %s\n", sqlite3_errmsg(reader), sql);
        std::fflush(stdout);
    }
    sqlite3_finalize(statement);
    sqlite3_close(reader);
    return ok;
}

Store::Store(const QString& path) : filePath(QFileInfo(path).absoluteFilePath()) {
    if (!QDir().mkpath(QFileInfo(filePath).absolutePath())) throw StoreError::open(path);
    useLogWriteBuffer();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    sqlite3*& db = own.db;
    if (sqlite3_open_v2(filePath.toUtf8().constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw StoreError::open(path);
    }
    waitForWriters();
    // The file is read through SQLite's own small page cache and never mapped: every mapped page a read
    // touches stays in the process's memory, so a large library's tables would count whole.
    try {
        // Before anything is written: switching to WAL alone rewrites the file's header.
        checkShape();
        exec(pragmas);
        query("PRAGMA page_size", {}, [&](const Row& row) { pageBytes = int(row.integer(0)); });
        exec(schema);
        indexReviews();
        checkWritable();
    } catch (...) {
        close(own);
        throw;
    }
}

Store::~Store() {
    stopEndingBulk();
    sqlite3_close(copier);
    close(apart);
    close(own);
}

void Store::close(Connection& connection) {
    for (auto& [text, kept] : connection.statements)
        sqlite3_finalize(kept.statement);
    connection.statements.clear();
    sqlite3_close(connection.db);
    connection.db = nullptr;
}

void Store::exec(const char* script) {
    std::lock_guard guard(lock);
    char* message = nullptr;
    if (sqlite3_exec(own.db, script, nullptr, nullptr, &message) == SQLITE_OK) return;
    const QString text = message ? QString::fromUtf8(message) : QStringLiteral("?");
    sqlite3_free(message);
    throw StoreError::sql(text);
}

void Store::indexReviews() {
    // The reviews of new cards by their time, in an index of those reviews alone, so that a pull of a long
    // history keeps few entries up to date (a row that is not JSON is indexed under NULL rather than
    // refused). An earlier build indexed every review: that index answers the same reads, and gives way here
    // only when the new one is quick to build: a long history is opened without waiting seconds for it.
    constexpr qint64 rebuildRowsAtMost = 250'000;
    bool earlier = false;
    qint64 rows = 0;
    query("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = 'reviews_new_at'", {},
          [&](const Row&) { earlier = true; });
    if (earlier) {
        query("SELECT max(rowid) FROM reviews", {}, [&](const Row& row) { rows = row.integer(0); });
        if (rows > rebuildRowsAtMost) return;
    }
    exec("DROP INDEX IF EXISTS reviews_new_at; CREATE INDEX IF NOT EXISTS reviews_new ON "
         "reviews(" VELNA_REVIEW_AT ") WHERE " VELNA_REVIEW_NEWISH " = 1");
}

void Store::checkShape() const {
    QString error;
    const auto found = tableShapes(own.db, error);
    if (!found) throw StoreError::sql(error.isEmpty() ? QStringLiteral("?") : error);
    if (found->isEmpty()) return; // a new file
    static const QMap<QString, QString> library = libraryShapes();
    bool ours = false;
    for (auto table = found->cbegin(); table != found->cend(); ++table) {
        const auto expected = library.constFind(table.key());
        if (expected == library.cend()) continue; // a table of the user's own beside the library's
        if (*expected != *table)
            throw StoreError::foreign(QStringLiteral("table %1 has other columns").arg(table.key()));
        ours = true;
    }
    if (!ours) throw StoreError::foreign(QStringLiteral("it holds none of the library's tables"));
}

void Store::checkWritable() {
    sqlite3* const db = own.db;
    // A file without write permission opens read-only, and in WAL mode nothing fails until the first write.
    if (sqlite3_db_readonly(db, "main") == 1)
        throw StoreError::unwritable(QStringLiteral("the file is read-only"));
    // One real write that leaves the tables as they were: a full disk or a lock that never comes shows here.
    const char* const probe = "BEGIN IMMEDIATE;"
                              "INSERT OR REPLACE INTO kv(key, value) VALUES('velna.writable', '');"
                              "DELETE FROM kv WHERE key = 'velna.writable';"
                              "COMMIT;";
    char* message = nullptr;
    if (sqlite3_exec(db, probe, nullptr, nullptr, &message) == SQLITE_OK) return;
    const QString text = message ? QString::fromUtf8(message) : QStringLiteral("?");
    sqlite3_free(message);
    if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw StoreError::unwritable(text);
}

QString Store::lastFailure() const {
    std::lock_guard guard(failing);
    return failure;
}

void Store::failed(const char* sql) const {
    Connection& connection = here();
    {
        std::lock_guard guard(failing);
        failure = QString::fromUtf8(sqlite3_errmsg(connection.db));
    }
    std::printf("Store: %s in: %s\n", sqlite3_errmsg(connection.db), sql);
    std::fflush(stdout);
    if (connection.depth > 0) connection.doomed = true;
}

Store::Statement::~Statement() {
    if (!statement) return;
    if (!busy) {
        sqlite3_finalize(statement);
        return;
    }
    // A kept statement holds no read of the file and no copy of its arguments between calls.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    *busy = false;
}

namespace {
// With its byte length: a text holding U+0000 is bound whole, not cut there. An ASCII text (every id) is
// narrowed on the stack, which toUtf8() would give byte for byte, sparing it a string of its own.
int bindText(sqlite3_stmt* statement, int position, const QString& s) {
    constexpr qsizetype shortText = 128;
    if (s.size() <= shortText) {
        char bytes[shortText];
        const char16_t* units = reinterpret_cast<const char16_t*>(s.constData());
        char16_t any = 0;
        for (qsizetype i = 0; i < s.size(); ++i) {
            any |= units[i];
            bytes[i] = char(units[i]);
        }
        if (any < 0x80)
            return sqlite3_bind_text64(statement, position, bytes, sqlite3_uint64(s.size()), SQLITE_TRANSIENT,
                                       SQLITE_UTF8);
    }
    const QByteArray utf8 = s.toUtf8();
    return sqlite3_bind_text64(statement, position, utf8.constData(), sqlite3_uint64(utf8.size()),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
}
} // namespace

Store::Statement Store::prepare(const char* sql, Args args) const {
    // Every text the store runs is made of fixed pieces, so the kept ones stay few; past this many a text is
    // prepared for its call alone.
    constexpr size_t keptAtMost = 256;
    Statement prepared;
    Connection& connection = here();
    auto& statements = connection.statements;
    const auto kept = statements.find(std::string_view(sql));
    if (kept != statements.end() && !kept->second.busy) {
        kept->second.busy = true;
        prepared = Statement(kept->second.statement, &kept->second.busy);
    } else {
        const bool keep = kept == statements.end() && statements.size() < keptAtMost;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(connection.db, sql, -1, keep ? SQLITE_PREPARE_PERSISTENT : 0, &statement,
                               nullptr) != SQLITE_OK) {
            failed(sql);
            sqlite3_finalize(statement);
            return {};
        }
        if (keep && statement) {
            CachedStatement& entry = statements[std::string(sql)];
            entry = {statement, true};
            prepared = Statement(statement, &entry.busy);
        } else {
            prepared = Statement(statement, nullptr);
        }
    }
    sqlite3_stmt* statement = prepared.get();
    if (!statement) return {}; // a text of no statement (only a comment or spaces)
    int position = 0;
    for (const Arg& arg : args) {
        ++position;
        int rc = SQLITE_OK;
        if (const auto* n = std::get_if<qint64>(&arg.v))
            rc = sqlite3_bind_int64(statement, position, *n);
        else if (const auto* x = std::get_if<double>(&arg.v))
            rc = sqlite3_bind_double(statement, position, *x);
        else if (const auto* s = std::get_if<QString>(&arg.v))
            rc = bindText(statement, position, *s);
        else if (const auto* utf8 = std::get_if<QByteArrayView>(&arg.v))
            // A null pointer would bind NULL: an empty text keeps a place of its own.
            rc = sqlite3_bind_text64(statement, position, utf8->data() ? utf8->data() : "",
                                     sqlite3_uint64(utf8->size()), SQLITE_STATIC, SQLITE_UTF8);
        else
            rc = sqlite3_bind_null(statement, position);
        if (rc != SQLITE_OK) {
            failed(sql);
            return {};
        }
    }
    return prepared;
}

bool Store::run(const char* sql, Args args) {
    const auto guard = statementLock();
    const Connection& connection = here();
    if (connection.depth > 0 && connection.doomed) return false; // bound to roll back: nothing more to write
    const Statement statement = prepare(sql, args);
    if (!statement) return false;
    const int rc = sqlite3_step(statement.get());
    const bool ok = rc == SQLITE_DONE || rc == SQLITE_ROW;
    if (!ok) failed(sql);
    return ok;
}

bool Store::query(const char* sql, Args args, const std::function<void(const Row&)>& each) const {
    const auto guard = statementLock();
    const Statement statement = prepare(sql, args);
    if (!statement) return false;
    int rc;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW)
        each(Row(statement.get()));
    const bool ok = rc == SQLITE_DONE;
    if (!ok) failed(sql);
    return ok;
}

QStringList Store::rows(const char* sql, Args args) const {
    QStringList texts;
    query(sql, args, [&](const Row& row) {
        if (!row.isNull(0)) texts.append(row.text(0));
    });
    return texts;
}

std::optional<QString> Store::firstText(const char* sql, Args args) const {
    const QStringList texts = rows(sql, args);
    if (texts.isEmpty()) return std::nullopt;
    return texts.first();
}

bool Store::Row::isNull(int column) const {
    return sqlite3_column_type(statement, column) == SQLITE_NULL;
}

QString Store::Row::text(int column) const {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column));
}

QByteArrayView Store::Row::bytes(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    return QByteArrayView(data, sqlite3_column_bytes(statement, column));
}

qint64 Store::Row::integer(int column) const {
    return sqlite3_column_int64(statement, column);
}

double Store::Row::real(int column) const {
    return sqlite3_column_double(statement, column);
}

void Store::begin() {
    Connection& connection = here();
    if (&connection == &own) {
        lock.lock();
    } else if (connection.depth == 0) {
        // A thread about to hold the store still, or to write, goes first: the lock is not fair.
        while (apartLock.wanted())
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        apartLock.lock();
    }
    if (connection.depth++ > 0) return;
    connection.doomed = false;
    // Apart, the write lock is taken while no transaction of the own connection is open: it holds `lock`
    // from BEGIN to COMMIT, so this never waits for one in SQLite's sleeps.
    const auto guard = &connection == &own ? std::unique_lock<Lock>() : std::unique_lock(lock);
    if (sqlite3_exec(connection.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        failed("BEGIN IMMEDIATE");
}

bool Store::end(bool abandoned) {
    Connection& connection = here();
    if (abandoned) connection.doomed = true;
    bool ok = !connection.doomed;
    if (--connection.depth == 0) {
        if (ok && sqlite3_exec(connection.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            failed("COMMIT");
            ok = false;
        }
        // SQLite may already have rolled back on its own (a full disk, an I/O error).
        if (!ok && !sqlite3_get_autocommit(connection.db) &&
            sqlite3_exec(connection.db, "ROLLBACK", nullptr, nullptr, nullptr) != SQLITE_OK)
            failed("ROLLBACK");
        connection.doomed = false;
        if (&connection != &own) apartLock.unlock();
    }
    if (&connection == &own) lock.unlock();
    return ok;
}

bool Store::transaction(const std::function<void()>& body) {
    return within(body);
}
