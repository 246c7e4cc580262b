// What the sync engine and the account use: settings, the device id, raw rows, bodies and deletions from the
// server, lost shares, refused changes, the bookkeeping of a full re-pull and sign-out. Nothing here queues a
// new change; requeueHeld() queues refused ones again, and queueEverything() and queueUnseen() queue records
// the backend lacks.
#include "Store.h"
#include "StoreIndexes.h"

#include "Decks.h"
#include "Ids.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

// Stores what the server sends without queuing it again, and tracks the local changes that must
// not be overwritten. Pulled rows pass through adopt() to the typed put() with sending off, and
// pulled texts through adoptBody(), which first checks for local edits. Refused changes move from
// the outbox to the held table and return through requeueHeld(). A full re-pull marks what arrives
// with markSeen(); queueUnseen() then queues the unmarked rows and clears the marks, so it belongs
// after the last record has arrived.
std::optional<QString> Store::operator[](const QString& key) const {
    return firstText("SELECT value FROM kv WHERE key = ?", {key});
}

bool Store::set(const QString& key, const std::optional<QString>& value) {
    // A null value removes the key, while an empty string is stored as a value, so reading the key
    // tells the two apart.
    if (!value) return run("DELETE FROM kv WHERE key = ?", {key});
    return run("INSERT INTO kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
               {key, *value});
}

QString Store::deviceId() {
    // Held across the read and the write, so two threads asking at once get the same id.
    const auto guard = statementLock();
    if (auto stored = (*this)[QStringLiteral("deviceId")]) return *stored;
    // At most 22 characters: the 4 of the prefix and up to 18 of the new id.
    const QString id = QStringLiteral("mac-") + newId().left(18);
    set(QStringLiteral("deviceId"), id);
    return id;
}

namespace {
// Fixed statements per table: no part of them comes from input.
struct RowStatements {
    const char* all;
    const char* one;
};
// Indexed by the number of the RowTable value, so the order here must match the enum; a swapped
// line would read another table without any error.
constexpr RowStatements rowStatements[] = {
    {"SELECT row FROM folders", "SELECT row FROM folders WHERE id = ?"},
    {"SELECT row FROM notes", "SELECT row FROM notes WHERE id = ?"},
    {"SELECT row FROM decks", "SELECT row FROM decks WHERE id = ?"},
    {"SELECT row FROM cards", "SELECT row FROM cards WHERE id = ?"},
    {"SELECT row FROM reviews", "SELECT row FROM reviews WHERE id = ?"},
};
} // namespace

const char* Store::allRows(RowTable table) {
    return rowStatements[int(table)].all;
}

const char* Store::oneRow(RowTable table) {
    return rowStatements[int(table)].one;
}

std::optional<QString> Store::rowText(const QString& table, const QString& id) const {
    // The name only selects a fixed statement and is never put into SQL, so an unknown table gives
    // nullopt.
    static const QHash<QString, RowTable> tables = {
        {QStringLiteral("folders"), RowTable::folders}, {QStringLiteral("notes"), RowTable::notes},
        {QStringLiteral("decks"), RowTable::decks},     {QStringLiteral("cards"), RowTable::cards},
        {QStringLiteral("reviews"), RowTable::reviews},
    };
    const auto found = tables.constFind(table);
    if (found == tables.constEnd()) return std::nullopt;
    return firstText(oneRow(*found), {id});
}

// The view does not own its bytes, so a callback must copy whatever it keeps beyond its own call.
bool Store::rowBytes(RowTable table, const std::function<void(QByteArrayView row)>& each) const {
    return query(allRows(table), {}, [&](const Row& row) {
        if (!row.isNull(0)) each(row.bytes(0));
    });
}

std::optional<QByteArray> Store::rowBytes(RowTable table, const QString& id) const {
    std::optional<QByteArray> found;
    query(oneRow(table), {id}, [&](const Row& row) {
        // Copied here because the result outlives the statement whose memory the view points into.
        if (!found && !row.isNull(0)) found = row.bytes(0).toByteArray();
    });
    return found;
}

bool Store::rowBytes(RowTable table, const QStringList& ids,
                     const std::function<void(qsizetype at, QByteArrayView row)>& each) const {
    // Held until return, so it covers the read transaction as well as each step.
    const auto guard = statementLock();
    sqlite3* const db = here().db;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, oneRow(table), -1, &statement, nullptr) != SQLITE_OK) {
        failed(oneRow(table));
        return false;
    }
    // One read transaction for them all rather than one a row: each takes and lets go of the log's read
    // lock, which costs more than the look-up itself. Inside a caller's transaction there is one already.
    const bool ownRead = here().depth == 0 && ids.size() > 1 && sqlite3_get_autocommit(db) &&
                         sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    bool ok = true;
    for (qsizetype i = 0; i < ids.size() && ok; ++i) {
        const QByteArray id = ids[i].toUtf8();
        // The id lives for one pass of the loop only. That is enough, because the statement is
        // reset at the end of the pass and bound anew before it is stepped again.
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const Row row(statement);
            // The callback gets the position in ids. An id without a row gets no call, so gaps in
            // the positions mean missing rows, and an id listed twice gets two calls.
            if (!row.isNull(0)) each(i, row.bytes(0));
            step = sqlite3_step(statement); // the id is the key: no second row
        }
        if (step != SQLITE_DONE) {
            failed(oneRow(table));
            ok = false;
        }
        // SQLite refuses a new binding on a statement that has been stepped and not reset, so this
        // must come before the next pass, after a failed step too.
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    // The statement is finalized first so that no read is open at the commit. The autocommit check
    // skips the commit if an error has already ended the transaction; a caller's own transaction
    // is left open.
    if (ownRead && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return ok;
}

namespace {
// The index reads times with SQLite's own number reading; a second of slack covers any rounding apart from
// ours.
constexpr double newReviewSlackMs = 1000;
const char* const newReviewRows =
    "SELECT row FROM reviews WHERE " VELNA_REVIEW_NEWISH " = 1 AND " VELNA_REVIEW_AT " >= ? "
    "UNION ALL SELECT row FROM reviews WHERE " VELNA_REVIEW_NEWISH " = 1 AND " VELNA_REVIEW_AT " IS NULL";
} // namespace

// Gives more than was asked: for ms = 5000 it reads from 4000 on, plus the rows with no time at
// all. The caller has to check the time of each row itself.
bool Store::newCardReviewRowsFrom(double ms, const std::function<void(QByteArrayView row)>& each) const {
    return query(newReviewRows, {ms - newReviewSlackMs}, [&](const Row& row) {
        if (!row.isNull(0)) each(row.bytes(0));
    });
}

bool Store::newCardReviewRowsApart(double ms, const std::function<void(QByteArrayView row)>& each) const {
    return textRowsApart(
        newReviewRows,
        [ms](sqlite3_stmt* statement) { sqlite3_bind_double(statement, 1, ms - newReviewSlackMs); }, each);
}

// A body already stored keeps its updatedAt, and only a new one takes the current time. The
// version is overwritten without a check; adoptBody() is the guarded way in.
bool Store::adopt(const QString& noteId, const QString& body, qint64 version) {
    return run(
        "INSERT INTO bodies(noteId,json,version,updatedAt) VALUES(?,?,?,?) ON CONFLICT(noteId) DO UPDATE "
        "SET json=excluded.json, version=excluded.version",
        {noteId, body, version, nowMs()});
}

bool Store::setBodyVersion(const QString& noteId, qint64 version) {
    return run("UPDATE bodies SET version = ? WHERE noteId = ?", {version, noteId});
}

// Version and queue entry change in one transaction, so the text is not queued while still based
// on the old version.
bool Store::resendBody(const QString& noteId, qint64 version) {
    return transaction([&] {
        run("UPDATE bodies SET version = ? WHERE noteId = ?", {version, noteId});
        queue(QStringLiteral("content"), noteId);
    });
}

// For a deck, card or review only the row goes and its outbox entries stay; a folder or note goes
// through remove(), which clears those too.
bool Store::drop(const QString& kind, const QString& id) {
    if (kind == QLatin1String("deck")) return run("DELETE FROM decks WHERE id = ?", {id});
    if (kind == QLatin1String("card")) return run("DELETE FROM cards WHERE id = ?", {id});
    if (kind == QLatin1String("review")) return run("DELETE FROM reviews WHERE id = ?", {id});
    return remove(kind, id);
}

bool Store::unshare(const QString& kind, const QString& id,
                    const std::function<void(const QString& kind, const QString& id)>& removed) {
    const QString note = QStringLiteral("note");
    const QString folder = QStringLiteral("folder");
    const auto take = [&](const QString& kind, const QString& id) {
        const bool ok = remove(kind, id);
        // Called only after a delete that worked. For a folder this happens inside the
        // transaction, before its commit.
        if (ok && removed) removed(kind, id);
        return ok;
    };
    // A note has nothing beneath it. Any other kind is walked and removed as a folder.
    if (kind == note) return take(note, id);
    return transaction([&] {
        // Each table is read once. Folders are collected breadth first; visiting each once ends a damaged
        // parent cycle.
        QHash<QString, QStringList> childFolders;
        for (const Folder& folder : folders())
            if (folder.parentId) childFolders[*folder.parentId].append(folder.id);
        QHash<QString, QStringList> notesIn;
        for (const Note& note : notes())
            if (note.folderId) notesIn[*note.folderId].append(note.id);

        // The list grows while it is walked, hence the index loop. With B in A and C in B, it goes
        // from A to A, B and then A, B, C; if A also names C as its parent, visited stops A from
        // being added again. The starting id is in the list even if its own row is missing, so
        // what it holds is still removed.
        QStringList subtree{id};
        QSet<QString> visited{id};
        for (qsizetype i = 0; i < subtree.size(); ++i)
            for (const QString& child : childFolders.value(subtree[i]))
                if (!visited.contains(child)) {
                    visited.insert(child);
                    subtree.append(child);
                }
        // A folder's notes go before the folder itself, and a parent folder goes before its
        // children.
        for (const QString& in : subtree) {
            for (const QString& each : notesIn.value(in))
                take(note, each);
            take(folder, in);
        }
    });
}

// Only the listed settings are deleted, so others stay, among them deviceId: the device keeps its
// id after a sign-out.
bool Store::wipe() {
    return transaction([&] {
        for (const char* sql :
             {"DELETE FROM folders", "DELETE FROM notes", "DELETE FROM bodies", "DELETE FROM outbox",
              "DELETE FROM decks", "DELETE FROM cards", "DELETE FROM reviews", "DELETE FROM recordCache",
              "DELETE FROM held", "DELETE FROM pullSeen",
              "DELETE FROM kv WHERE key IN "
              "('cursor','changedMark','pullReset','accountUser','pushUnanswered')"})
            run(sql, {});
    });
}

// ---- What the sync engine adds.

namespace {
// The record tables by the kind the outbox and the backend name them with. Fixed statements: no part of them
// comes from input.
struct KindTable {
    const char* kind;
    Store::RowTable table;
    const char* unseen; // ids of the table's rows that a re-pull did not bring
};
// queueUnseen() walks this in order, so folders are queued before notes, decks before cards and
// cards before reviews.
constexpr KindTable kindTables[] = {
    {"folder", Store::RowTable::folders,
     "SELECT id FROM folders WHERE id NOT IN (SELECT id FROM pullSeen WHERE kind = 'folder')"},
    {"note", Store::RowTable::notes,
     "SELECT id FROM notes WHERE id NOT IN (SELECT id FROM pullSeen WHERE kind = 'note')"},
    {"deck", Store::RowTable::decks,
     "SELECT id FROM decks WHERE id NOT IN (SELECT id FROM pullSeen WHERE kind = 'deck')"},
    {"card", Store::RowTable::cards,
     "SELECT id FROM cards WHERE id NOT IN (SELECT id FROM pullSeen WHERE kind = 'card')"},
    {"review", Store::RowTable::reviews,
     "SELECT id FROM reviews WHERE id NOT IN (SELECT id FROM pullSeen WHERE kind = 'review')"},
};

// Gives null for kinds that have no table of their own, such as "content" or "purgeNote", so
// callers must check before using the result.
const KindTable* kindTable(QStringView kind) {
    for (const KindTable& k : kindTables)
        if (kind == QLatin1String(k.kind)) return &k;
    return nullptr;
}

// The body of a note needs fetching: the backend's content version is newer than the stored body's (or there
// is none while it is above 0), and no change of the text waits to be sent.
constexpr const char* missingBodyCondition =
    "n.contentVersion > COALESCE(b.version, 0) "
    "AND NOT EXISTS (SELECT 1 FROM outbox o WHERE o.kind = 'content' AND o.id = n.id) "
    "AND NOT EXISTS (SELECT 1 FROM held h WHERE h.kind = 'content' AND h.id = n.id)";
} // namespace

// An unknown kind, a missing row and a row that does not parse all give nullopt.
std::optional<JSON> Store::row(const QString& kind, const QString& id) const {
    const KindTable* k = kindTable(kind);
    if (!k) return std::nullopt;
    const auto text = firstText(oneRow(k->table), {id});
    if (!text) return std::nullopt;
    return JSON::parse(*text);
}

std::optional<Store::RowTable> Store::tableOf(QStringView kind) {
    const KindTable* k = kindTable(kind);
    return k ? std::optional(k->table) : std::nullopt;
}

bool Store::adopt(const QString& kind, const JSON& row, const std::optional<QString>& owner,
                  std::optional<qint64> contentVersion) {
    const std::optional<RowTable> table = tableOf(kind);
    return table && adopt(*table, row, owner, contentVersion);
}

// A row that does not read as its type is refused and nothing is written. The owner counts only
// for folders and notes, and contentVersion only for notes; the other cases ignore them.
bool Store::adopt(RowTable table, const JSON& row, const std::optional<QString>& owner,
                  std::optional<qint64> contentVersion) {
    switch (table) {
    case RowTable::folders: {
        const auto folder = Folder::fromJSON(row);
        return folder && put(*folder, owner, false);
    }
    case RowTable::notes: {
        const auto note = Note::fromJSON(row);
        return note && put(*note, owner, contentVersion, false);
    }
    case RowTable::decks: {
        const auto deck = Deck::fromJSON(row);
        return deck && put(*deck, false);
    }
    case RowTable::cards: {
        const auto card = Flashcard::fromJSON(row);
        return card && put(QList<Flashcard>{*card}, false);
    }
    case RowTable::reviews: {
        const auto review = ReviewLog::fromJSON(row);
        return review && put(*review, false);
    }
    }
    return false;
}

// Only outbox entries above settling count: with settling = 12, entry 12 is passed over and 13 is
// a change. With 0 every waiting entry counts. A held change of the text counts whatever its seq.
bool Store::textChangedSince(const QString& noteId, qint64 settling) const {
    const QString content = QStringLiteral("content");
    return hasPending(content, noteId, settling) ||
           firstText("SELECT seq FROM held WHERE kind = 'content' AND id = ? LIMIT 1", {noteId}).has_value();
}

bool Store::adoptBody(const QString& noteId, const QString& body, qint64 version,
                      const std::optional<StoredBody>& seen, qint64 settling) {
    bool adopted = false;
    const bool ok = transaction([&] {
        // The transaction holds the lock: no local save lands between the check and the write.
        if (textChangedSince(noteId, settling)) return;
        // Compared with the body as it was when the fetch began, so one that has since appeared or
        // vanished stops the write too.
        if (this->body(noteId) != seen) return;
        adopted = adopt(noteId, body, version);
    });
    // Leaving early still lets the transaction succeed, so its result alone does not tell whether
    // the body was written.
    return ok && adopted;
}

QStringList Store::missingBodies(qint64 limit) const {
    // A contentVersion of 3 is listed with a body at 2 or with none, but not with a body at 3; a
    // contentVersion of 0 without a body is not listed. INDEXED BY makes SQLite fail the statement
    // rather than choose another plan, so it depends on bodies_version existing under that name.
    static const QByteArray sql =
        QByteArray("SELECT n.id FROM notes n LEFT JOIN bodies b INDEXED BY bodies_version ON b.noteId = n.id "
                   "WHERE ") +
        missingBodyCondition + " LIMIT ?";
    return rows(sql.constData(), {limit});
}

// Shares its condition with missingBodies(), so both agree on what is missing; looking up a single
// id needs no forced index.
bool Store::bodyMissing(const QString& noteId) const {
    static const QByteArray sql =
        QByteArray("SELECT n.id FROM notes n LEFT JOIN bodies b ON b.noteId = n.id WHERE n.id = ? AND ") +
        missingBodyCondition;
    return firstText(sql.constData(), {noteId}).has_value();
}

bool Store::hold(const QList<qint64>& seqs, const QString& code) {
    if (seqs.isEmpty()) return true;
    return transaction([&] {
        // If entries 5 and 8 name the same note, 5 is held first, then the pass for 8 removes that
        // held row and adds its own, leaving one. A seq no longer in the outbox changes nothing.
        for (const qint64 seq : seqs) {
            // A record is held once, under its newest refusal: a push sends the record as it is now.
            run("DELETE FROM held WHERE EXISTS (SELECT 1 FROM outbox o WHERE o.seq = ? "
                "AND o.kind = held.kind AND o.id = held.id)",
                {seq});
            run("INSERT INTO held(kind,id,code) SELECT kind, id, ? FROM outbox WHERE seq = ?", {code, seq});
            // Last, because both statements above look up the kind and id in this outbox row.
            run("DELETE FROM outbox WHERE seq = ?", {seq});
        }
    });
}

QList<Store::HeldEntry> Store::held() const {
    QList<HeldEntry> entries;
    query("SELECT seq, kind, id, code FROM held ORDER BY seq", {}, [&](const Row& row) {
        entries.append({row.integer(0), row.text(1), row.text(2), row.text(3)});
    });
    return entries;
}

qint64 Store::heldCount() const {
    bool ok = false;
    const qint64 count = firstText("SELECT COUNT(*) FROM held", {}).value_or(QString()).toLongLong(&ok, 10);
    return ok ? count : 0;
}

bool Store::requeueHeld() {
    return transaction([&] {
        // The changes get new seqs, behind whatever already waits, and keep their order among
        // themselves.
        run("INSERT INTO outbox(kind,id) SELECT kind, id FROM held ORDER BY seq", {});
        run("DELETE FROM held", {});
    });
}

// The kind must match exactly: a waiting "content" entry does not count as a change of the "note".
bool Store::hasLocalChange(const QString& kind, const QString& id) const {
    // One statement: the pull asks this of every record it brings.
    return firstText("SELECT 1 FROM outbox WHERE kind = ?1 AND id = ?2 UNION ALL "
                     "SELECT 1 FROM held WHERE kind = ?1 AND id = ?2 LIMIT 1",
                     {kind, id})
        .has_value();
}

bool Store::noLocalChanges() const {
    bool none = false;
    const bool read = query("SELECT NOT EXISTS (SELECT 1 FROM outbox) AND NOT EXISTS (SELECT 1 FROM held)",
                            {}, [&](const Row& row) { none = row.integer(0) == 1; });
    // A failed read answers false, so a caller never takes it for an absence of changes.
    return read && none;
}

bool Store::queueEverything() {
    return transaction([&] {
        // Text entries come from bodies, so a note with no stored text gets only its row queued.
        // Setting both versions to 0 also keeps missingBodies() from listing these notes, since 0
        // is not above 0. Entries already waiting are left in place, so a record can be queued
        // twice.
        for (const char* sql :
             {"INSERT INTO outbox(kind,id) SELECT 'folder', id FROM folders",
              "INSERT INTO outbox(kind,id) SELECT 'content', noteId FROM bodies",
              "INSERT INTO outbox(kind,id) SELECT 'note', id FROM notes",
              "INSERT INTO outbox(kind,id) SELECT 'deck', id FROM decks",
              "INSERT INTO outbox(kind,id) SELECT 'card', id FROM cards",
              "INSERT INTO outbox(kind,id) SELECT 'review', id FROM reviews", "UPDATE bodies SET version = 0",
              "UPDATE notes SET contentVersion = 0", "DELETE FROM pullSeen",
              "DELETE FROM kv WHERE key IN ('cursor','changedMark','pullReset','pushUnanswered')"})
            run(sql, {});
    });
}

// A record that arrives twice in a re-pull is marked again without an error.
bool Store::markSeen(const QString& kind, const QString& id) {
    return run("INSERT OR IGNORE INTO pullSeen(kind,id) VALUES(?,?)", {kind, id});
}

bool Store::forgetSeen() {
    return run("DELETE FROM pullSeen", {});
}

// With no marks every row counts as unseen, so calling this before the re-pull has finished would
// queue records the backend has. The result counts records, not entries: a note with its text adds
// two entries but counts once.
qint64 Store::queueUnseen() {
    qint64 queued = 0;
    const bool ok = transaction([&] {
        for (const KindTable& k : kindTables) {
            const QString kind = QString::fromLatin1(k.kind);
            // The ids are gathered into a list before the loop starts, so its writes do not
            // disturb the query that found them.
            for (const QString& id : rows(k.unseen, {})) {
                if (hasLocalChange(kind, id)) continue; // on its way already
                if (kind == QLatin1String("note")) {
                    // The backend has no text of it either: the text goes up as new.
                    run("UPDATE notes SET contentVersion = 0 WHERE id = ?", {id});
                    // The update succeeds even when it matches no row, so body() is what tells
                    // whether there is a text to send.
                    if (run("UPDATE bodies SET version = 0 WHERE noteId = ?", {id}) && body(id))
                        queue(QStringLiteral("content"), id);
                }
                queue(kind, id);
                ++queued;
            }
        }
        // Cleared in the same transaction as the queuing, so a failure keeps the marks for another
        // try.
        run("DELETE FROM pullSeen", {});
    });
    // The count rises before the commit, so a failed transaction must report 0: nothing it queued
    // was kept.
    return ok ? queued : 0;
}
