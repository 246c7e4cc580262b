#pragma once
// The one local SQLite database of the library: JSON rows of every record, note bodies, the outbox of local
// changes not yet pushed, a small key-value table and the device id.
//
// Threads: the store is shared by the main thread and the sync thread. Every statement holds `lock`; a
// transaction holds it from BEGIN to COMMIT, so another thread's statement never lands inside it. Never make
// a network call inside a transaction: the other thread waits for it. The one exception is a thread writing
// apart (writeApart, while writing in bulk): its statements run on a connection of its own, so another
// thread's statement reads the library as last committed meanwhile, and a write of another thread waits for
// its transaction's commit, as SQLite keeps one writer at a time.
//
// Failures: opening throws StoreError. After that nothing throws: a failing statement is printed to standard
// output, readers give an empty list, 0, false or nothing, and writers return false. A failing statement
// inside a transaction rolls the whole outermost transaction back, so a row is never kept without its outbox
// entry.

#include "Model.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct Deck;
struct Flashcard;
struct ReviewLog;
struct sqlite3;
struct sqlite3_stmt;

class Store {
public:
    // Why opening failed. Thrown by the constructor; the only error the store ever raises.
    struct StoreError {
        // open: the file cannot be opened; sql: setting it up failed; foreign: it is some other program's
        // database; unwritable: it opened but cannot be written.
        enum class Kind { open, sql, foreign, unwritable };
        Kind kind = Kind::open;
        // The database path for open, SQLite's message (or "?") for sql, what differs from a library for
        // foreign, why writing failed for unwritable.
        QString detail;

        static StoreError open(const QString& path) { return {Kind::open, path}; }
        static StoreError sql(const QString& message) { return {Kind::sql, message}; }
        static StoreError foreign(const QString& what) { return {Kind::foreign, what}; }
        static StoreError unwritable(const QString& why) { return {Kind::unwritable, why}; }
        // The case and its payload, e.g. open("/path/library.sqlite").
        QString description() const;
        bool operator==(const StoreError&) const = default;
    };

    // One row of the bodies table.
    struct StoredBody {
        QString json;
        qint64 version = 0; // the server content version this body is based on; 0 if never confirmed
        double updatedAt = 0;
        bool operator==(const StoredBody&) const = default;
    };

    // One queued local change.
    struct OutboxEntry {
        qint64 seq = 0; // ascending, never given twice on one database
        QString kind;
        QString id;
        bool operator==(const OutboxEntry&) const = default;
    };

    // Opens or creates the database at path (creating missing folders), switches it to WAL, creates the
    // tables and makes sure the file can be written. Throws StoreError::open when the file cannot be opened,
    // StoreError::sql when setting it up fails, StoreError::foreign (before changing anything) when its
    // tables are not a library's, StoreError::unwritable when a write fails.
    explicit Store(const QString& path);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The database file.
    QUrl url() const { return QUrl::fromLocalFile(filePath); }

    // SQLite's message for the last statement that failed (on any thread); empty while none has.
    QString lastFailure() const;

    // Runs body as one transaction; nested calls join the outermost one, which commits. Returns false when a
    // statement of this transaction (or, for the outermost call, the commit) failed: then nothing of the
    // outermost transaction is kept.
    bool transaction(const std::function<void()>& body);

    // Whole tables, in storage order, soft-deleted rows included; unreadable rows are skipped.
    QList<Folder> folders() const;
    QList<Note> notes() const;
    QList<Deck> decks() const;
    QList<Flashcard> cards() const;
    QList<ReviewLog> reviews() const;

    std::optional<Note> note(const QString& id) const;
    qint64 contentVersion(const QString& id) const; // 0 without a row
    std::optional<StoredBody> body(const QString& noteId) const;

    // Writers: one transaction each; with send, the change is queued in the outbox in that transaction.
    // An absent owner keeps the stored one; a given content version replaces the stored one.
    bool put(const Folder& folder, const std::optional<QString>& owner, bool send);
    bool put(const Note& note, const std::optional<QString>& owner, std::optional<qint64> contentVersion,
             bool send);
    bool put(const Deck& deck, bool send);
    bool put(const QList<Flashcard>& cards, bool send);
    // A stored review is never changed; with send the entry is queued even so.
    bool put(const ReviewLog& review, bool send);
    // The save of an edited note: body (document JSON text) and row, queuing "content" then "note". A new
    // body starts at version 0 and an existing one keeps its version, unless `basedOn` names the server
    // version of the body the text was typed over.
    bool edit(const Note& note, const QString& body, std::optional<qint64> basedOn = std::nullopt);
    // Takes an answer back: deletes the review, drops its queued "review" entries, queues "purgeReview".
    bool undo(const QString& review);
    // Deletes a note for good: row, body and queued "note"/"content" entries go, "purgeNote" is queued.
    bool purge(const QString& note);
    // Local removal queuing nothing: a "folder" or "note" row (with the note's body) and the queued entries
    // of that kind and of "content" for the id.
    bool remove(const QString& kind, const QString& id);

    // Outbox, oldest first.
    QList<OutboxEntry> outbox(qint64 limit) const;
    qint64 pendingCount() const;
    bool sent(const QList<qint64>& seqs);
    bool hasPending(const QString& kind, const QString& id) const;
    bool hasPending(const QString& kind, const QString& id, qint64 after) const;
    // The entry numbered seq is still queued.
    bool isQueued(qint64 seq) const;

    // The kv table: read a key; set a value, or remove the key with nothing.
    std::optional<QString> operator[](const QString& key) const;
    bool set(const QString& key, const std::optional<QString>& value);

    // "mac-" and the first 18 characters of a lowercase UUID, made once per database and kept by wipe().
    QString deviceId();

    // The stored row text of a record in "folders", "notes", "decks", "cards" or "reviews"; nothing for any
    // other table.
    std::optional<QString> rowText(const QString& table, const QString& id) const;

    // The record tables, for readers that compare stored row texts before decoding them.
    enum class RowTable { folders, notes, decks, cards, reviews };
    // The table of a record kind's rows, as the outbox and the backend name kinds ("folder", "note", "deck",
    // "card", "review"); nothing for any other.
    static std::optional<RowTable> tableOf(QStringView kind);
    // Calls each with the stored UTF-8 bytes of every row of the table, in storage order, NULLs left out.
    // False when the table could not be read (then nothing, or only part of it, was given).
    bool rowBytes(RowTable table, const std::function<void(QByteArrayView row)>& each) const;
    // The stored UTF-8 bytes of one record's row, or nothing.
    std::optional<QByteArray> rowBytes(RowTable table, const QString& id) const;
    // The same for many records at once: each is called with the place of the id in ids and its row; ids
    // without a row are passed over. False when the table could not be read.
    bool rowBytes(RowTable table, const QStringList& ids,
                  const std::function<void(qsizetype at, QByteArrayView row)>& each) const;
    // The card rows whose deck id, as SQLite reads the row, is deckId, found through the index on it. A row
    // SQLite reads otherwise than the library may be left out: callers check they got every row they want.
    // False when the table could not be read.
    bool deckCardRows(const QString& deckId, const std::function<void(QByteArrayView row)>& each) const;
    // The places (rowids) of those rows, ascending.
    std::vector<qint64> deckCardPlaces(const QString& deckId) const;
    // Those of them whose place is within from and to, read on a read-only connection of the call's own:
    // calls on several threads read at once, and none holds this connection. False when they could not be
    // read.
    bool deckCardRowsApart(const QString& deckId, qint64 from, qint64 to,
                           const std::function<void(QByteArrayView row)>& each) const;
    // The review rows that may be of a new card and whose time may be at or after ms, found through the
    // index on both: every such row whose time is at least ms, a little earlier too, and every one whose time
    // the index cannot read; rows of cards that were certainly not new are left out. Callers decode them and
    // look at the card's state and the time themselves. False when the table could not be read.
    bool newCardReviewRowsFrom(double ms, const std::function<void(QByteArrayView row)>& each) const;
    // The same rows read on a read-only connection of the call's own, as deckCardRowsApart: for a thread
    // that may not wait for this connection (while the store is held still, they are the store's rows).
    bool newCardReviewRowsApart(double ms, const std::function<void(QByteArrayView row)>& each) const;

    // Records the library decoded from rows, packed, kept by the place of their row in its table (its
    // rowid) with the fingerprint of the row text they came from. Only a cache: an entry missing, or one
    // whose row has changed since, costs a decode, never an answer.
    struct CachedRecord {
        qint64 place;
        quint64 print;
        QByteArray record;
    };
    // Calls each with every row of the table as rowBytes does, and with the place of the row and the cached
    // entry of that place (print 0 and no bytes where there is none).
    bool rowsWithCache(RowTable table,
                       const std::function<void(qint64 place, QByteArrayView row, quint64 print,
                                                QByteArrayView record)>& each) const;
    // The highest place a row of the table holds: no fewer than the rows it holds, found without counting.
    qint64 lastPlace(RowTable table) const;
    // The lowest and highest place a row of the table holds; nothing for an empty table or a failed read.
    std::optional<std::pair<qint64, qint64>> placeSpan(RowTable table) const;
    // rowsWithCache (or, without cache, the rows alone) for the places from..to, read on a read-only
    // connection of its own: several threads may each read a slice at once. Slices read while the store is
    // held still (holdStill) see the same rows as the store. False when the file or the table could not be
    // read.
    bool sliceRows(RowTable table, qint64 from, qint64 to, bool cache,
                   const std::function<void(qint64 place, QByteArrayView row, quint64 print,
                                            QByteArrayView record)>& each) const;
    // The store's lock: recursive, and it knows whether a thread is waiting for it.
    class Lock {
    public:
        void lock() {
            if (mutex.try_lock()) return;
            ++waiting;
            mutex.lock();
            --waiting;
        }
        bool try_lock() { return mutex.try_lock(); }
        void unlock() { mutex.unlock(); }
        bool wanted() const { return waiting.load(std::memory_order_relaxed) > 0; }

    private:
        std::recursive_mutex mutex;
        std::atomic<int> waiting = 0;
    };
    // Taken in this order: the writes apart first.
    struct Held {
        std::unique_lock<Lock> apart;
        std::unique_lock<Lock> statements;
        void unlock() {
            statements.unlock();
            apart.unlock();
        }
    };
    // Keeps every other thread's statement, and so every write of this process, waiting until the holder
    // goes (a transaction apart commits first); the calling thread may go on using the store.
    Held holdStill() const { return {std::unique_lock(apartLock), std::unique_lock(lock)}; }
    // Another thread waits for the store at this moment: its holder should let go soon. Asked on a thread
    // writing apart: another thread waits to write, or to hold the store still.
    bool wanted() const;
    // Another thread holds the store at this moment (a transaction of its own under way, most likely): a
    // caller that need not read now can come back instead of waiting for it.
    bool busy() const { return !std::unique_lock(lock, std::try_to_lock).owns_lock(); }
    // Stores entries, in transactions of a few thousand so that other statements are not kept waiting. When
    // the table holds more entries than `held` (those known to be in place) and these, the entries of places
    // no row holds any more are dropped.
    bool cacheRecords(RowTable table, const QList<CachedRecord>& records, qsizetype held);

    // A body from the server: a new row is stamped now; an existing one keeps its updatedAt.
    bool adopt(const QString& noteId, const QString& body, qint64 version);
    bool setBodyVersion(const QString& noteId, qint64 version);
    // The body for a backend that has none: based on `version` (0: as new), with a "content" change queued.
    bool resendBody(const QString& noteId, qint64 version = 0);

    // A deletion made elsewhere: "deck", "card", "review" delete the row only; other kinds as remove().
    bool drop(const QString& kind, const QString& id);
    // A shared note, or a folder with every folder and note below it, that the user no longer has. `removed`
    // hears the kind ("folder", "note") and id of each record taken out.
    bool unshare(const QString& kind, const QString& id,
                 const std::function<void(const QString& kind, const QString& id)>& removed = {});
    // Empties the library, refused changes and the signed-in user's id included; the device id and the
    // outbox numbering survive.
    bool wipe();

    // ---- Signing out.

    enum class WipeOutcome { wiped, kept, failed };
    // wipe(), in one transaction that first makes sure that no change the backend has not got goes with it:
    // none queued or held, or, when the user gave up those waiting, none queued after `givenUpTo` (what
    // lastQueued() said then). Otherwise it changes nothing (kept). After a wipe the file is written anew
    // and its write-ahead log emptied, so that no wiped text can be read from either. Not inside a
    // transaction.
    WipeOutcome wipeUnlessUnsent(std::optional<qint64> givenUpTo = std::nullopt);
    // The number of the newest queued change; 0 while none is queued.
    qint64 lastQueued() const;
    // The records with a change queued or held: a note's "note", "content" and "purgeNote" count once, as do
    // a review's "review" and "purgeReview".
    qint64 unsentRecords() const;

    // ---- What the sync engine adds.

    // The stored row of a "folder", "note", "deck", "card" or "review" record; nothing for any other kind,
    // a missing row or one that does not parse.
    std::optional<JSON> row(const QString& kind, const QString& id) const;
    // A record from the backend, read with its record reader and stored in its own row form, queuing nothing.
    // Folders and notes take the owner (an absent one keeps the stored owner), notes the content version.
    // A stored review is never changed. False when the row does not read or the write failed.
    bool adopt(const QString& kind, const JSON& row, const std::optional<QString>& owner,
               std::optional<qint64> contentVersion);
    // The same for a kind already known by its table.
    bool adopt(RowTable table, const JSON& row, const std::optional<QString>& owner,
               std::optional<qint64> contentVersion);
    // A body from the backend, written only while the stored body is still `seen`, the one the fetch was
    // based on, and no "content" change of the note is held or queued after `settling` (the entries being
    // settled; 0 for none); in one transaction. Whether it was.
    bool adoptBody(const QString& noteId, const QString& body, qint64 version,
                   const std::optional<StoredBody>& seen, qint64 settling = 0);
    // Whether a "content" change of the note is held or queued after `settling`.
    bool textChangedSince(const QString& noteId, qint64 settling) const;
    // Notes whose stored body is older than their content version (or missing while it is above 0) and that
    // have no "content" change queued or held: at most `limit`, in storage order.
    QStringList missingBodies(qint64 limit) const;
    bool bodyMissing(const QString& noteId) const;

    // A change the backend refused: out of the outbox, kept with the refusal's code until sent again.
    struct HeldEntry {
        qint64 seq = 0;
        QString kind;
        QString id;
        QString code;
        bool operator==(const HeldEntry&) const = default;
    };
    // Moves the given outbox entries to the held list under `code`, in one transaction.
    bool hold(const QList<qint64>& seqs, const QString& code);
    QList<HeldEntry> held() const;
    qint64 heldCount() const;
    // Queues every held change again, oldest first, under new outbox numbers.
    bool requeueHeld();
    // A change of the record is queued or held.
    bool hasLocalChange(const QString& kind, const QString& id) const;
    // No change of any record is queued or held: asked inside a transaction, which keeps every other
    // thread's write out, it answers hasLocalChange for every record until the transaction ends, as long as
    // the caller itself queues none.
    bool noLocalChanges() const;
    // For a long run of transactions that write many rows (a first sync's pages): a larger page cache, and no
    // commit copies the log into the file (copyLog does, outside the store's lock). Off again, the usual
    // sizes come back and what the log holds is copied into the file at once, on the caller's thread.
    void writeInBulk(bool on);
    // Off, unless writeInBulk(true) comes within `grace`: the passes of one long sync keep the connection
    // apart with its cache, and the log grows on between them, copied only at the bulk size. Without it, a
    // thread of the store's own ends it once the time is up, as writeInBulk(false) would.
    void pauseBulk(std::chrono::milliseconds grace = std::chrono::seconds(3));
    // While writing in bulk: once the log has grown by the bulk size since it was last copied, copies it into
    // the file on the caller's thread, through a connection of its own and without holding the store, so that
    // no statement of another thread waits for the copy. With `always`, whatever its size.
    void copyLog(bool always = false);
    // While writing in bulk: until the returned object goes, the calling thread's statements and transactions
    // run on a connection of their own, with a large page cache, so that a transaction of many pages keeps
    // no reader of another thread waiting. Nothing changes when not writing in bulk (it is then false). One
    // thread at a time; writeInBulk(false) or pauseBulk() only after it went. False while paused.
    class Apart {
    public:
        Apart() = default;
        Apart(Apart&& other) noexcept : store(std::exchange(other.store, nullptr)) {}
        Apart& operator=(Apart&&) = delete;
        ~Apart();
        explicit operator bool() const { return store != nullptr; }

    private:
        friend class Store;
        explicit Apart(const Store* store) : store(store) {}
        const Store* store = nullptr;
    };
    Apart writeApart();
    // Queues every record and body for a backend that has none of them: body and content versions back to
    // 0, the pull cursor and change mark forgotten.
    bool queueEverything();

    // The records a full re-pull has brought so far, so that what the backend no longer has can be sent back.
    bool markSeen(const QString& kind, const QString& id);
    bool forgetSeen();
    // Queues every folder, note (with its body, as new: versions back to 0), deck, card and review that the
    // re-pull did not bring and that has no change queued or held, then forgets what was seen; one
    // transaction. How many records were queued.
    qint64 queueUnseen();

private:
    // An argument bound to a statement parameter.
    struct Arg {
        Arg(std::nullptr_t) : v(nullptr) {}
        Arg(qint64 n) : v(n) {}
        Arg(int n) : v(qint64(n)) {}
        Arg(double x) : v(x) {}
        Arg(const QString& s) : v(s) {}
        Arg(const std::optional<QString>& s) : v(nullptr) {
            if (s) v = *s;
        }
        // UTF-8 text bound as it is, without a copy: it must stay until the statement is let go, as it does
        // for run() and query().
        Arg(QByteArrayView utf8) : v(utf8) {}
        std::variant<std::nullptr_t, qint64, double, QString, QByteArrayView> v;
    };
    using Args = std::initializer_list<Arg>;

    // The current row of a query.
    class Row {
    public:
        explicit Row(sqlite3_stmt* statement) : statement(statement) {}
        bool isNull(int column) const;
        QString text(int column) const;
        QByteArrayView bytes(int column) const; // valid until the next step
        qint64 integer(int column) const;
        double real(int column) const;

    private:
        sqlite3_stmt* statement;
    };

    // A statement prepared once per text and kept: the next call of the same text only binds and steps it.
    struct CachedStatement {
        sqlite3_stmt* statement = nullptr;
        bool busy = false; // stepped by a caller further up (a query run from inside another's rows)
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    // A statement ready to step, with the lock held: the kept one of its text, reset and unbound when let go,
    // or one of its own (finalized when let go) while the kept one is busy.
    class Statement {
    public:
        Statement() = default;
        Statement(sqlite3_stmt* statement, bool* busy) : statement(statement), busy(busy) {}
        Statement(Statement&& other) noexcept
            : statement(std::exchange(other.statement, nullptr)), busy(std::exchange(other.busy, nullptr)) {}
        Statement& operator=(Statement&& other) noexcept {
            std::swap(statement, other.statement);
            std::swap(busy, other.busy);
            return *this;
        }
        ~Statement();
        sqlite3_stmt* get() const { return statement; }
        explicit operator bool() const { return statement != nullptr; }

    private:
        sqlite3_stmt* statement = nullptr;
        bool* busy = nullptr; // the kept statement's flag; null for one of its own
    };

    // Prepares sql (or takes the kept statement of that text) and binds args by position; empty (and
    // printed) when either fails. The caller holds the lock until the statement is let go.
    Statement prepare(const char* sql, Args args) const;
    // Runs a writing statement once. False (and printed) when it fails, or when the open transaction already
    // failed and is bound to roll back.
    bool run(const char* sql, Args args);
    // Runs a query, calling each for every row; the lock is held throughout. False when it failed.
    bool query(const char* sql, Args args, const std::function<void(const Row&)>& each) const;
    // The first column of every row, NULLs left out.
    QStringList rows(const char* sql, Args args) const;
    std::optional<QString> firstText(const char* sql, Args args) const;
    bool queue(const QString& kind, const QString& id);
    // The fixed statements that read a record table: every row, or the row of one id.
    static const char* allRows(RowTable table);
    static const char* oneRow(RowTable table);
    // A table's rows parsed and read as records; unreadable ones skipped.
    template <typename Record> QList<Record> records(RowTable table) const {
        QList<Record> out;
        for (const QString& text : rows(allRows(table), {}))
            if (const auto json = JSON::parse(text))
                if (auto record = Record::fromJSON(*json)) out.append(std::move(*record));
        return out;
    }

    void exec(const char* script); // throws StoreError::sql
    // Writes the file anew and empties its write-ahead log; false (and printed) when either failed.
    bool scrub();
    void checkShape() const; // throws StoreError::foreign or ::sql
    void checkWritable();    // throws StoreError::unwritable
    void indexReviews();     // throws StoreError::sql
    void failed(const char* sql) const;
    // A read-only connection of the caller's own to the same file, waiting for writers as the store's does;
    // null (and printed) when it cannot be opened. The caller closes it.
    sqlite3* openReader() const;
    // The first column of each row the statement gives, on a reader of its own (see openReader); bind sets
    // its parameters. False (and printed) when it could not be read.
    bool textRowsApart(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                       const std::function<void(QByteArrayView row)>& each) const;
    void begin();
    bool end(bool abandoned);
    // transaction() for the writers of single records, without a std::function made for every record.
    template <typename Body> bool within(const Body& body) {
        begin();
        try {
            body();
        } catch (...) {
            end(true);
            throw;
        }
        return end(false);
    }

    // A connection with its kept statements and its open transaction.
    struct Connection {
        sqlite3* db = nullptr;
        std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> statements;
        int depth = 0;       // open transactions, all on one thread
        bool doomed = false; // a statement of the open transaction failed: it will roll back
    };
    // The connection of the calling thread: the apart one on a thread writing apart, else the store's own.
    Connection& here() const;
    bool onOwn() const { return &here() == &own; }
    // `lock` held for a statement on the store's own connection; nothing on the apart one, whose thread
    // must never wait for `lock` while its transaction keeps others' writes waiting.
    std::unique_lock<Lock> statementLock() const;
    static void close(Connection& connection);
    void waitForWriters(); // the own connection's busy handler
    static thread_local const Store* routedStore;

    mutable Connection own;
    Connection apart;                       // open while writing in bulk
    mutable Lock apartLock;                 // held by a transaction apart, and by holdStill
    std::atomic<qint64> writerWaitedAt = 0; // when a write on the own connection last waited, in ms
    mutable std::mutex failing;             // guards failure
    mutable Lock lock;
    // Bulk writing: the log's length in pages after the last commit, what the last copy reached, and the
    // connection that copies it; the file's page size, which files of earlier builds have smaller.
    std::atomic<int> logPages = 0;
    int copiedPages = 0;
    int pageBytes = 4096;
    sqlite3* copier = nullptr;
    std::mutex copying;
    // Writing in bulk, on, paused until `pausedUntil`, or off; the thread that ends a pause once it is up.
    enum class Bulk { off, on, paused };
    void switchBulk(bool on);
    void endPausedBulk();
    void stopEndingBulk();
    std::mutex bulkMutex;
    std::condition_variable bulkChanged;
    Bulk bulk = Bulk::off;
    std::chrono::steady_clock::time_point pausedUntil;
    bool storeClosing = false;
    std::thread bulkEnder;
    QString filePath;
    // Every connection of the store, and a second process on the same file, waits this long for the write
    // lock instead of failing.
    static constexpr int busyTimeoutMs = 5000;
    mutable QString failure; // lastFailure()
};
