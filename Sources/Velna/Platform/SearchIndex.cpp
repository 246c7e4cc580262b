/*
 * Keeps searchable items in an SQLite file, in two tables that share their ids: one holds the
 * items as given, the other their folded text, which is all that a search reads. Every write
 * changes both tables in one transaction, so they stay in step. One mutex covers each operation on
 * the single connection, from the first statement to the last. When the file cannot be opened or
 * its tables cannot be made, the connection is null: writes then do nothing and reads come back
 * empty.
 */
#include "SearchIndex.h"

#include "Fold.h"
#include "JSON.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <sqlite3.h>

namespace {

// SQLite keeps only the latest error of a connection, so this has to run before the next call on
// it. The connection can be null when opening failed for want of memory.
void report(sqlite3* db, const char* what) {
    QTextStream(stdout) << "Search index: " << what << ": " << (db ? sqlite3_errmsg(db) : "no database")
                        << '\n';
}

// A list of texts as a JSON array.
QString jsonText(const QStringList& texts) {
    JSONArray list;
    for (const QString& t : texts)
        list.append(JSON(t));
    return JSON(list).text();
}

// What a search looks in, folded: the title on the first line (no term holds a line break, so none matches
// across lines), then the keywords, the description and the text.
QString foldedText(const SearchItem& item) {
    // The line breaks are there even when the other fields are empty, and search() relies on the
    // first one to find where the title ends.
    return QStringList{Fold::text(item.title), Fold::text(item.keywords.join(u' ')),
                       Fold::text(item.contentDescription), Fold::text(item.textContent.toString())}
        .join(u'\n');
}

// Text that is not a JSON array gives no keywords, and entries that are not strings are skipped.
QStringList keywordsFrom(const QString& text) {
    QStringList keywords;
    if (const auto json = JSON::parse(text); json && json->arrayPtr())
        for (const JSON& k : *json->arrayPtr())
            if (const QString* s = k.stringPtr()) keywords.append(*s);
    return keywords;
}

// One prepared statement, finalized when it goes out of scope.
class Statement {
public:
    // A failed prepare is reported here and leaves a null statement; callers check ok() before
    // they bind or step.
    Statement(sqlite3* db, const char* sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
            report(db, "prepare");
            stmt = nullptr;
        }
    }
    ~Statement() { sqlite3_finalize(stmt); }
    // A copy would finalize the same statement a second time.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt != nullptr; }
    // Parameters count from 1. SQLite is told to make its own copy, since the UTF-8 bytes are gone
    // when this returns. An empty or null string is bound as empty text, not as NULL, which the
    // NOT NULL columns would refuse.
    void bind(int at, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt, at, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int at, double value) { sqlite3_bind_double(stmt, at, value); }
    void bind(int at, qint64 value) { sqlite3_bind_int64(stmt, at, value); }
    // One step; true while a row is there to read.
    bool row() { return sqlite3_step(stmt) == SQLITE_ROW; }
    // Runs a statement that returns no rows, ready to be bound again.
    bool run() {
        const bool done = sqlite3_step(stmt) == SQLITE_DONE;
        if (!done) report(db, "write");
        // A stepped statement refuses new values until it is reset. The error is reported first,
        // while it is still the latest one.
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        return done;
    }
    QString text(int column) const {
        // Columns count from 0, unlike parameters. The text is fetched before its size, so that
        // the size is that of the UTF-8 form.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(stmt, column));
    }
    double number(int column) const { return sqlite3_column_double(stmt, column); }

private:
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
};

class FileSearchIndex final : public SearchIndex {
public:
    explicit FileSearchIndex(const QString& path) {
        const QByteArray file = path.toUtf8();
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
        if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a connection even when opening fails. It holds the error
            // message and still has to be closed, in this order.
            report(db, "open");
            close();
            return;
        }
        // Waits up to two seconds for another connection's lock before a statement fails as busy.
        sqlite3_busy_timeout(db, 2000);
        const char* schema =
            "PRAGMA journal_mode=WAL;"
            "CREATE TABLE IF NOT EXISTS items(id TEXT PRIMARY KEY NOT NULL, domain TEXT NOT NULL,"
            " title TEXT NOT NULL, description TEXT NOT NULL, content TEXT NOT NULL,"
            " modified REAL NOT NULL, created REAL NOT NULL, keywords TEXT NOT NULL);"
            "CREATE INDEX IF NOT EXISTS items_domain ON items(domain);"
            // What searches read, apart from the items so that a search reads no more than it needs. Files
            // made before searching was offered find their items once indexed again, which every start does.
            "CREATE TABLE IF NOT EXISTS folded(id TEXT PRIMARY KEY NOT NULL, domain TEXT NOT NULL,"
            " modified REAL NOT NULL, text TEXT NOT NULL);";
        if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
            report(db, "schema");
            close();
        }
    }
    ~FileSearchIndex() override { close(); }

    bool isAvailable() const override { return db != nullptr; }

    void add(const QList<SearchItem>& items) override {
        QMutexLocker lock(&mutex);
        if (!db || items.isEmpty()) return;
        // The batch is written whole or not at all: one failing item undoes those before it. Both
        // statements live inside the lambda and are finalized before the commit. An id already
        // stored is replaced, and of two items with the same id in one batch the later stays.
        inTransaction([&] {
            Statement put(db,
                          "INSERT OR REPLACE INTO items(id, domain, title, description, content, modified,"
                          " created, keywords) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
            Statement putFolded(
                db, "INSERT OR REPLACE INTO folded(id, domain, modified, text) VALUES(?, ?, ?, ?)");
            if (!put.ok() || !putFolded.ok()) return false;
            for (const SearchItem& item : items) {
                put.bind(1, item.id);
                put.bind(2, item.domain);
                put.bind(3, item.title);
                put.bind(4, item.contentDescription);
                put.bind(5, item.textContent.toString());
                put.bind(6, item.contentModified);
                put.bind(7, item.contentCreated);
                put.bind(8, jsonText(item.keywords));
                if (!put.run()) return false;
                putFolded.bind(1, item.id);
                putFolded.bind(2, item.domain);
                putFolded.bind(3, item.contentModified);
                putFolded.bind(4, foldedText(item));
                if (!putFolded.run()) return false;
            }
            return true;
        });
    }

    void remove(const QStringList& ids) override {
        QMutexLocker lock(&mutex);
        if (!db || ids.isEmpty()) return;
        inTransaction([&] {
            Statement drop(db, "DELETE FROM items WHERE id = ?");
            Statement dropFolded(db, "DELETE FROM folded WHERE id = ?");
            if (!drop.ok() || !dropFolded.ok()) return false;
            // An id that is not stored deletes no rows and still counts as success.
            for (const QString& id : ids) {
                drop.bind(1, id);
                dropFolded.bind(1, id);
                if (!drop.run() || !dropFolded.run()) return false;
            }
            return true;
        });
    }

    void removeDomain(const QString& domain) override {
        QMutexLocker lock(&mutex);
        if (!db) return;
        const bool removed = inTransaction([&] {
            for (const char* sql :
                 {"DELETE FROM items WHERE domain = ?", "DELETE FROM folded WHERE domain = ?"}) {
                Statement drop(db, sql);
                if (!drop.ok()) return false;
                drop.bind(1, domain);
                if (!drop.run()) return false;
            }
            return true;
        });
        // The deleted items' text stays in the pages that held it, in the log and then in the file's free
        // pages: the file is written anew from what is left, and the log emptied.
        if (removed) scrub();
    }

    QStringList ids(const QString& domain) const override {
        QMutexLocker lock(&mutex);
        QStringList ids;
        if (!db) return ids;
        Statement read(db, "SELECT id FROM items WHERE domain = ?");
        if (!read.ok()) return ids;
        read.bind(1, domain);
        while (read.row())
            ids.append(read.text(0));
        return ids;
    }

    std::optional<SearchItem> item(const QString& id) const override {
        QMutexLocker lock(&mutex);
        if (!db) return std::nullopt;
        Statement read(db, "SELECT id, domain, title, description, content, modified, created, keywords"
                           " FROM items WHERE id = ?");
        if (!read.ok()) return std::nullopt;
        read.bind(1, id);
        if (!read.row()) return std::nullopt;
        return SearchItem{read.text(0), read.text(1),   read.text(2),   read.text(3),
                          read.text(4), read.number(5), read.number(6), keywordsFrom(read.text(7))};
    }

    QStringList search(const QString& domain, const QStringList& terms, qsizetype limit) const override {
        QStringList folded;
        // Terms are folded as the stored text was, or they would not match it. Blank ones are
        // dropped because an empty string is found in every text; when none is left the search
        // finds nothing rather than the whole domain.
        for (const QString& term : terms)
            if (QString f = Fold::text(term).trimmed(); !f.isEmpty()) folded.append(f);
        if (folded.isEmpty() || limit <= 0) return {};

        QMutexLocker lock(&mutex);
        if (!db) return {};
        // The terms are one bound JSON array, whatever their number; the title is the folded text's first
        // line.
        Statement read(db,
                       "SELECT id FROM folded WHERE domain = ?1"
                       " AND NOT EXISTS (SELECT 1 FROM json_each(?2) WHERE instr(folded.text, value) = 0)"
                       " ORDER BY NOT EXISTS (SELECT 1 FROM json_each(?2) WHERE"
                       "  instr(substr(folded.text, 1, instr(folded.text, char(10)) - 1), value) = 0) DESC,"
                       " modified DESC, id LIMIT ?3");
        if (!read.ok()) return {};
        read.bind(1, domain);
        read.bind(2, jsonText(folded));
        read.bind(3, qint64(limit));
        QStringList ids;
        while (read.row())
            ids.append(read.text(0));
        return ids;
    }

private:
    // Runs the writes as one transaction, rolled back when one of them fails. Whether it was committed.
    template <typename Writes> bool inTransaction(Writes writes) {
        // Takes the write lock at the start, so that waiting for another writer happens here and
        // not halfway through the writes. The caller holds the mutex, since a connection can have
        // only one transaction open.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
            report(db, "begin");
            return false;
        }
        // A commit that fails is rolled back too, leaving the connection free for the next
        // transaction.
        if (writes() && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

    void scrub() {
        // The order matters: with a write-ahead log the rewritten pages go to the log first, and
        // the checkpoint then moves them into the file and cuts the log to zero length. A failure
        // is only reported; the removal itself is already committed.
        if (sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) report(db, "vacuum");
        if (sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) != SQLITE_OK)
            report(db, "checkpoint");
    }

    void close() {
        // Closing a null connection does nothing, so the destructor may call this again after a
        // failed open. Statements must be finalized by then, or SQLite refuses to close.
        sqlite3_close(db);
        db = nullptr;
    }

    sqlite3* db = nullptr;
    // Mutable because the const reads lock it as well.
    mutable QMutex mutex;
};

} // namespace

// Returns an object even when the file could not be opened; isAvailable() tells the two cases
// apart.
std::unique_ptr<SearchIndex> SearchIndex::open(const QString& path) {
    return std::make_unique<FileSearchIndex>(path);
}
