// What signing out asks of the store: whether anything would be lost, and a wipe that loses nothing and
// leaves nothing readable behind.
#include "Store.h"

#include <cstdio>
#include <sqlite3.h>

// The record a queued change is about: the text and the deletion of a note are changes of the note, and
// taking a review back is a change of the review.
#define VELNA_CHANGED_RECORD                                                                                 \
    "CASE kind WHEN 'content' THEN 'note' WHEN 'purgeNote' THEN 'note' WHEN 'purgeReview' THEN 'review' "    \
    "ELSE kind END"

qint64 Store::lastQueued() const {
    bool ok = false;
    const qint64 seq =
        firstText("SELECT COALESCE(MAX(seq), 0) FROM outbox", {}).value_or(QString()).toLongLong(&ok, 10);
    return ok ? seq : 0;
}

qint64 Store::unsentRecords() const {
    bool ok = false;
    const qint64 count = firstText("SELECT COUNT(*) FROM (SELECT " VELNA_CHANGED_RECORD ", id FROM outbox "
                                   "UNION SELECT " VELNA_CHANGED_RECORD ", id FROM held)",
                                   {})
                             .value_or(QString())
                             .toLongLong(&ok, 10);
    return ok ? count : 0;
}

Store::WipeOutcome Store::wipeUnlessUnsent(std::optional<qint64> givenUpTo) {
    bool unsent = false;
    const bool ok = transaction([&] {
        // The transaction holds the lock from the look to the wipe: no save lands in between. A look that
        // fails dooms the transaction, so it never counts as "nothing waits".
        unsent = givenUpTo
                     ? firstText("SELECT 1 FROM outbox WHERE seq > ? LIMIT 1", {*givenUpTo}).has_value()
                     : firstText("SELECT 1 FROM outbox UNION ALL SELECT 1 FROM held LIMIT 1", {}).has_value();
        if (!unsent) wipe();
    });
    if (!ok) return WipeOutcome::failed;
    if (unsent) return WipeOutcome::kept;
    scrub();
    return WipeOutcome::wiped;
}

bool Store::scrub() {
    std::lock_guard guard(lock);
    // Deleted rows stay in the pages that held them, in the log and, once it is copied back, in the file's
    // free pages: the file is written anew from what is left, and the log emptied.
    if (sqlite3_exec(own.db, "VACUUM", nullptr, nullptr, nullptr) != SQLITE_OK) {
        failed("VACUUM");
        return false;
    }
    bool done = false;
    // A reader of another connection keeps the log from being emptied: it then answers busy.
    const bool ran =
        query("PRAGMA wal_checkpoint(TRUNCATE)", {}, [&](const Row& row) { done = row.integer(0) == 0; });
    if (ran && !done) {
        std::printf("Store: the log could not be emptied: a reader holds it\n");
        std::fflush(stdout);
    }
    return ran && done;
}
