// Writing in bulk: a large page cache and a connection of the writing thread's own, commits that leave the
// log to be copied into the file outside the store's lock, the store's own connection waiting for that writer
// without SQLite's long sleeps, and pauses that keep all of it between the passes of one sync.
#include "Store.h"
#include "StorePragmas.h"

#include <chrono>
#include <sqlite3.h>
#include <thread>

namespace {
// The log is copied into the file once it has grown by this much in bulk mode. A copy writes each page once
// however many commits rewrote it since the last, and the commits of a large pull rewrite most pages of the
// id indexes each time.
constexpr qint64 bulkLogBytes = 256 * 1024 * 1024;
// The apart connection's page cache: a transaction of tens of thousands of random keys dirties most leaf
// pages of each index, and a page that does not fit is written to the log twice.
const char* const apartCache = "PRAGMA cache_size=-262144";
// A write of another thread that waited this recently still counts as waiting.
constexpr qint64 waitingMs = 20;

qint64 steadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int logged(void* pages, sqlite3*, const char*, int length) {
    static_cast<std::atomic<int>*>(pages)->store(length);
    return SQLITE_OK;
}
} // namespace

thread_local const Store* Store::routedStore = nullptr;

void Store::waitForWriters() {
    // Short sleeps, since the writer apart lets go once it sees the wait, and the time of the wait for it to
    // see.
    const auto waitForWriter = [](void* waitedAt, int count) -> int {
        static thread_local qint64 since = 0;
        const qint64 now = steadyMs();
        if (count == 0) since = now;
        if (now - since >= busyTimeoutMs) return 0;
        static_cast<std::atomic<qint64>*>(waitedAt)->store(now);
        std::this_thread::sleep_for(std::chrono::microseconds(count < 50 ? 100 : 1000));
        return 1;
    };
    sqlite3_busy_handler(own.db, waitForWriter, &writerWaitedAt);
}

Store::Connection& Store::here() const {
    return routedStore == this ? const_cast<Connection&>(apart) : own;
}

std::unique_lock<Store::Lock> Store::statementLock() const {
    if (!onOwn()) return {};
    return std::unique_lock(lock);
}

bool Store::wanted() const {
    if (onOwn()) return lock.wanted();
    return apartLock.wanted() || steadyMs() - writerWaitedAt.load(std::memory_order_relaxed) < waitingMs;
}

Store::Apart Store::writeApart() {
    std::lock_guard guard(bulkMutex);
    if (!apart.db || routedStore || bulk != Bulk::on) return {};
    routedStore = this;
    return Apart(this);
}

Store::Apart::~Apart() {
    if (store) routedStore = nullptr;
}

void Store::writeInBulk(bool on) {
    std::lock_guard guard(bulkMutex);
    const bool resumed = on && bulk == Bulk::paused;
    bulk = on ? Bulk::on : Bulk::off;
    if (!resumed) switchBulk(on);
}

void Store::pauseBulk(std::chrono::milliseconds grace) {
    {
        std::lock_guard guard(bulkMutex);
        if (bulk != Bulk::on) return;
        bulk = Bulk::paused;
        pausedUntil = std::chrono::steady_clock::now() + grace;
        if (!bulkEnder.joinable()) bulkEnder = std::thread([this] { endPausedBulk(); });
    }
    bulkChanged.notify_all();
}

void Store::endPausedBulk() {
    std::unique_lock guard(bulkMutex);
    while (!storeClosing) {
        if (bulk != Bulk::paused) {
            bulkChanged.wait(guard);
        } else if (std::chrono::steady_clock::now() < pausedUntil) {
            bulkChanged.wait_until(guard, pausedUntil);
        } else {
            bulk = Bulk::off;
            switchBulk(false);
        }
    }
}

void Store::stopEndingBulk() {
    {
        std::lock_guard guard(bulkMutex);
        storeClosing = true;
    }
    bulkChanged.notify_all();
    if (bulkEnder.joinable()) bulkEnder.join();
}

void Store::switchBulk(bool on) {
    if (on && !apart.db) {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX; // one thread at a time
        if (sqlite3_open_v2(filePath.toUtf8().constData(), &apart.db, flags, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(apart.db, busyTimeoutMs);
            // Only costs change: a pragma that fails leaves the connection as it was. These are the
            // connection's own, as the store's.
            sqlite3_exec(apart.db, VELNA_CONNECTION_PRAGMAS, nullptr, nullptr, nullptr);
            sqlite3_exec(apart.db, apartCache, nullptr, nullptr, nullptr);
            sqlite3_wal_hook(apart.db, logged, &logPages);
        } else {
            close(apart); // the own connection writes, as before there was another
        }
    }
    {
        std::lock_guard guard(lock);
        // A checkpoint inside a commit would hold the store for hundreds of milliseconds: with the hook
        // replacing SQLite's own, commits only count the log's pages. The own connection writes in bulk
        // itself only when the apart one could not be opened: 64 MB of cache against SQLite's 2 MB.
        const bool bulkHere = on && !apart.db;
        sqlite3_exec(own.db, bulkHere ? "PRAGMA cache_size=-65536" : "PRAGMA cache_size=-2000", nullptr,
                     nullptr, nullptr);
        if (on)
            sqlite3_wal_hook(own.db, logged, &logPages);
        else
            sqlite3_wal_autocheckpoint(own.db, 1000);
    }
    if (on) return;
    close(apart);
    copyLog(true);
    std::lock_guard guard(copying);
    sqlite3_close(copier);
    copier = nullptr;
    logPages = 0;
    copiedPages = 0;
}

void Store::copyLog(bool always) {
    std::lock_guard guard(copying);
    const int pages = logPages.load();
    // A log shorter than at the last copy was started over from its beginning.
    if (pages < copiedPages) copiedPages = 0;
    if (!always && qint64(pages - copiedPages) * pageBytes < bulkLogBytes) return;
    if (!copier) {
        if (sqlite3_open_v2(filePath.toUtf8().constData(), &copier,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            sqlite3_close(copier);
            copier = nullptr;
            return; // the commits' own checkpoints come back with writeInBulk(false)
        }
        sqlite3_busy_timeout(copier, busyTimeoutMs);
        // A connection that has read nothing yet does not know the file is in WAL mode, and its checkpoint
        // does nothing at all.
        sqlite3_exec(copier, "PRAGMA schema_version", nullptr, nullptr, nullptr);
    }
    // Passive: it copies what no reader still needs from the log and waits for no one; a writer of another
    // connection goes on meanwhile.
    int length = 0;
    int copied = 0;
    if (sqlite3_wal_checkpoint_v2(copier, nullptr, SQLITE_CHECKPOINT_PASSIVE, &length, &copied) == SQLITE_OK)
        copiedPages = copied;
}
