// A commit writes each page to the log in two calls, the frame's header and then the page, and a large pull
// commits hundreds of thousands of pages: each call is a system call. They are appended one after the other,
// so they are kept in memory and written in one call, always before anything could read them:
// - before any other call on the log (a read, a sync, its size, closing it) or a write elsewhere in it;
// - once the page of a commit's last frame is here, in that write, whose error still fails the commit;
// - and, whatever came before, before the log's new end is published to other connections, which SQLite does
//   through the database's shared memory.
// A crash loses only writes of a commit that had not returned, as it would without this.
#include "LogWriteBuffer.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace {

// The system file writes less than 128 KB in one call (it masks larger lengths), and the buffer lives as long
// as its log is open.
constexpr int capacity = 124 * 1024;
// A frame's header; its second word is the database's size in pages after a commit, else 0.
constexpr int frameHeaderBytes = 24;

struct File {
    sqlite3_file self; // as SQLite sees this file: its methods are ours
    sqlite3_file* real;
    bool log;
    bool commitFollows; // a log: the next write is the page of a commit's last frame
    File* database;     // a log: the file of its database, while both are open
    File* openLog;      // a database: its log, while both are open
    char* pending;      // a log's writes not yet made, from pendingAt on
    int pendingBytes;
    sqlite3_int64 pendingAt;
};

constexpr size_t realOffset = (sizeof(File) + 15) & ~size_t(15);

sqlite3_vfs* systemVfs = nullptr;
sqlite3_vfs bufferedVfs;
sqlite3_io_methods methods[3]; // by the system file's version, 1 to 3

File* of(sqlite3_file* file) {
    return reinterpret_cast<File*>(file);
}

const sqlite3_io_methods& real(File* f) {
    return *f->real->pMethods;
}

bool ours(const sqlite3_file* file) {
    return file && file->pMethods >= methods && file->pMethods < methods + 3;
}

int flush(File* f) {
    if (f->pendingBytes == 0) return SQLITE_OK;
    const int bytes = f->pendingBytes;
    f->pendingBytes = 0; // failed or not: SQLite writes the frames again, or fails the commit
    return real(f).xWrite(f->real, f->pending, bytes, f->pendingAt);
}

void flushLogOf(File* database) {
    // Nothing is waiting here but after a failed write, whose commit failed with it.
    if (database->openLog) flush(database->openLog);
}

int close(sqlite3_file* file) {
    File* f = of(file);
    int rc = flush(f);
    if (f->database) f->database->openLog = nullptr;
    if (f->openLog) f->openLog->database = nullptr;
    sqlite3_free(f->pending);
    f->pending = nullptr;
    const int closed = real(f).xClose(f->real);
    return rc != SQLITE_OK ? rc : closed;
}

int read(sqlite3_file* file, void* data, int amount, sqlite3_int64 offset) {
    File* f = of(file);
    if (const int rc = flush(f)) return rc;
    return real(f).xRead(f->real, data, amount, offset);
}

int write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset) {
    File* f = of(file);
    if (!f->log) return real(f).xWrite(f->real, data, amount, offset);
    const bool follows = f->pendingBytes > 0 && offset == f->pendingAt + f->pendingBytes;
    if (!follows || f->pendingBytes + amount > capacity)
        if (const int rc = flush(f)) return rc;
    if (!f->pending && amount < capacity) f->pending = static_cast<char*>(sqlite3_malloc(capacity));
    if (!f->pending || amount >= capacity) {
        f->commitFollows = false;
        return real(f).xWrite(f->real, data, amount, offset);
    }
    if (f->pendingBytes == 0) f->pendingAt = offset;
    std::memcpy(f->pending + f->pendingBytes, data, size_t(amount));
    f->pendingBytes += amount;
    if (amount == frameHeaderBytes) {
        const auto* word = static_cast<const unsigned char*>(data) + 4;
        f->commitFollows = (word[0] | word[1] | word[2] | word[3]) != 0;
        return SQLITE_OK;
    }
    if (!f->commitFollows) return SQLITE_OK;
    f->commitFollows = false;
    return flush(f);
}

int truncate(sqlite3_file* file, sqlite3_int64 size) {
    File* f = of(file);
    if (const int rc = flush(f)) return rc;
    return real(f).xTruncate(f->real, size);
}

int sync(sqlite3_file* file, int flags) {
    File* f = of(file);
    if (const int rc = flush(f)) return rc;
    return real(f).xSync(f->real, flags);
}

int fileSize(sqlite3_file* file, sqlite3_int64* size) {
    File* f = of(file);
    if (const int rc = flush(f)) return rc;
    return real(f).xFileSize(f->real, size);
}

int lock(sqlite3_file* file, int level) {
    File* f = of(file);
    return real(f).xLock(f->real, level);
}

int unlock(sqlite3_file* file, int level) {
    File* f = of(file);
    return real(f).xUnlock(f->real, level);
}

int checkReservedLock(sqlite3_file* file, int* out) {
    File* f = of(file);
    return real(f).xCheckReservedLock(f->real, out);
}

int fileControl(sqlite3_file* file, int op, void* arg) {
    File* f = of(file);
    if (const int rc = flush(f)) return rc;
    return real(f).xFileControl(f->real, op, arg);
}

int sectorSize(sqlite3_file* file) {
    File* f = of(file);
    return real(f).xSectorSize(f->real);
}

int deviceCharacteristics(sqlite3_file* file) {
    File* f = of(file);
    return real(f).xDeviceCharacteristics(f->real);
}

int shmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out) {
    File* f = of(file);
    flushLogOf(f);
    return real(f).xShmMap(f->real, region, size, extend, out);
}

int shmLock(sqlite3_file* file, int offset, int n, int flags) {
    File* f = of(file);
    flushLogOf(f);
    return real(f).xShmLock(f->real, offset, n, flags);
}

void shmBarrier(sqlite3_file* file) {
    File* f = of(file);
    flushLogOf(f);
    real(f).xShmBarrier(f->real);
}

int shmUnmap(sqlite3_file* file, int deleteFlag) {
    File* f = of(file);
    flushLogOf(f);
    return real(f).xShmUnmap(f->real, deleteFlag);
}

int fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out) {
    File* f = of(file);
    if (const int rc = flush(f)) return rc;
    return real(f).xFetch(f->real, offset, amount, out);
}

int unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page) {
    File* f = of(file);
    return real(f).xUnfetch(f->real, offset, page);
}

int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    File* f = of(file);
    std::memset(f, 0, sizeof(File));
    f->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + realOffset);
    std::memset(f->real, 0, size_t(systemVfs->szOsFile));
    const int rc = systemVfs->xOpen(systemVfs, name, f->real, flags, outFlags);
    const sqlite3_io_methods* opened = f->real->pMethods;
    // A file the system could not open may still have methods, and SQLite then closes it through them.
    file->pMethods = opened ? &methods[std::min(std::max(opened->iVersion, 1), 3) - 1] : nullptr;
    if (rc != SQLITE_OK || !opened || !(flags & SQLITE_OPEN_WAL)) return rc;
    f->log = true;
    sqlite3_file* database = sqlite3_database_file_object(name);
    if (ours(database)) {
        f->database = of(database);
        f->database->openLog = f;
    }
    return rc;
}

} // namespace

bool useLogWriteBuffer() {
    static const bool used = [] {
        if (sqlite3_initialize() != SQLITE_OK) return false;
        systemVfs = sqlite3_vfs_find(nullptr);
        if (!systemVfs) return false;
        for (int i = 0; i < 3; ++i) {
            methods[i] = sqlite3_io_methods{i + 1,
                                            &close,
                                            &read,
                                            &write,
                                            &truncate,
                                            &sync,
                                            &fileSize,
                                            &lock,
                                            &unlock,
                                            &checkReservedLock,
                                            &fileControl,
                                            &sectorSize,
                                            &deviceCharacteristics,
                                            &shmMap,
                                            &shmLock,
                                            &shmBarrier,
                                            &shmUnmap,
                                            &fetch,
                                            &unfetch};
        }
        bufferedVfs = *systemVfs;
        bufferedVfs.pNext = nullptr;
        bufferedVfs.zName = "velna-log-buffer";
        bufferedVfs.szOsFile = int(realOffset) + systemVfs->szOsFile;
        bufferedVfs.xOpen = &open;
        return sqlite3_vfs_register(&bufferedVfs, 1) == SQLITE_OK;
    }();
    return used;
}
