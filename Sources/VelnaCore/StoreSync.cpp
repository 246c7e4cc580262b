// What the sync engine and the account use: settings, the device id, raw rows, bodies and deletions from the
// server, lost shares and sign-out. Nothing here queues an outbox entry.
#include "Store.h"
#include "StoreIndexes.h"

#include "Ids.h"

#include <QHash>
#include <QSet>

#include <sqlite3.h>

std::optional<QString> Store::operator[](const QString& key) const {
    return firstText("SELECT value FROM kv WHERE key = ?", {key});
}

bool Store::set(const QString& key, const std::optional<QString>& value) {
    if (!value) return run("DELETE FROM kv WHERE key = ?", {key});
    return run("INSERT INTO kv(key,value) VALUES(?,?) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
               {key, *value});
}

QString Store::deviceId() {
    // Held across the read and the write, so two threads asking at once get the same id.
    std::lock_guard guard(lock);
    if (auto stored = (*this)[QStringLiteral("deviceId")]) return *stored;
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
    static const QHash<QString, RowTable> tables = {
        {QStringLiteral("folders"), RowTable::folders}, {QStringLiteral("notes"), RowTable::notes},
        {QStringLiteral("decks"), RowTable::decks},     {QStringLiteral("cards"), RowTable::cards},
        {QStringLiteral("reviews"), RowTable::reviews},
    };
    const auto found = tables.constFind(table);
    if (found == tables.constEnd()) return std::nullopt;
    return firstText(oneRow(*found), {id});
}

bool Store::rowBytes(RowTable table, const std::function<void(QByteArrayView row)>& each) const {
    return query(allRows(table), {}, [&](const Row& row) {
        if (!row.isNull(0)) each(row.bytes(0));
    });
}

std::optional<QByteArray> Store::rowBytes(RowTable table, const QString& id) const {
    std::optional<QByteArray> found;
    query(oneRow(table), {id}, [&](const Row& row) {
        if (!found && !row.isNull(0)) found = row.bytes(0).toByteArray();
    });
    return found;
}

bool Store::rowBytes(RowTable table, const QStringList& ids,
                     const std::function<void(qsizetype at, QByteArrayView row)>& each) const {
    std::lock_guard guard(lock);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, oneRow(table), -1, &statement, nullptr) != SQLITE_OK) {
        failed(oneRow(table));
        return false;
    }
    bool ok = true;
    for (qsizetype i = 0; i < ids.size() && ok; ++i) {
        const QByteArray id = ids[i].toUtf8();
        sqlite3_bind_text(statement, 1, id.constData(), int(id.size()), SQLITE_STATIC);
        int step = sqlite3_step(statement);
        if (step == SQLITE_ROW) {
            const Row row(statement);
            if (!row.isNull(0)) each(i, row.bytes(0));
            step = sqlite3_step(statement); // the id is the key: no second row
        }
        if (step != SQLITE_DONE) {
            failed(oneRow(table));
            ok = false;
        }
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return ok;
}

bool Store::reviewRowsFrom(double ms, const std::function<void(QByteArrayView row)>& each) const {
    // The index reads times with SQLite's own number reading; a second of slack covers any rounding apart
    // from ours.
    constexpr double slackMs = 1000;
    return query("SELECT row FROM reviews WHERE " VELNA_REVIEW_AT " >= ? UNION ALL "
                 "SELECT row FROM reviews WHERE " VELNA_REVIEW_AT " IS NULL",
                 {ms - slackMs}, [&](const Row& row) {
                     if (!row.isNull(0)) each(row.bytes(0));
                 });
}

bool Store::adopt(const QString& noteId, const QString& body, qint64 version) {
    return run(
        "INSERT INTO bodies(noteId,json,version,updatedAt) VALUES(?,?,?,?) ON CONFLICT(noteId) DO UPDATE "
        "SET json=excluded.json, version=excluded.version",
        {noteId, body, version, nowMs()});
}

bool Store::setBodyVersion(const QString& noteId, qint64 version) {
    return run("UPDATE bodies SET version = ? WHERE noteId = ?", {version, noteId});
}

bool Store::drop(const QString& kind, const QString& id) {
    if (kind == QLatin1String("deck")) return run("DELETE FROM decks WHERE id = ?", {id});
    if (kind == QLatin1String("card")) return run("DELETE FROM cards WHERE id = ?", {id});
    if (kind == QLatin1String("review")) return run("DELETE FROM reviews WHERE id = ?", {id});
    return remove(kind, id);
}

bool Store::unshare(const QString& kind, const QString& id) {
    if (kind == QLatin1String("note")) return remove(kind, id);
    return transaction([&] {
        // Each table is read once. Folders are collected breadth first; visiting each once ends a damaged
        // parent cycle.
        QHash<QString, QStringList> childFolders;
        for (const Folder& folder : folders())
            if (folder.parentId) childFolders[*folder.parentId].append(folder.id);
        QHash<QString, QStringList> notesIn;
        for (const Note& note : notes())
            if (note.folderId) notesIn[*note.folderId].append(note.id);

        QStringList subtree{id};
        QSet<QString> visited{id};
        for (qsizetype i = 0; i < subtree.size(); ++i)
            for (const QString& child : childFolders.value(subtree[i]))
                if (!visited.contains(child)) {
                    visited.insert(child);
                    subtree.append(child);
                }
        for (const QString& folder : subtree) {
            for (const QString& note : notesIn.value(folder))
                remove(QStringLiteral("note"), note);
            remove(QStringLiteral("folder"), folder);
        }
    });
}

bool Store::wipe() {
    return transaction([&] {
        for (const char* sql :
             {"DELETE FROM folders", "DELETE FROM notes", "DELETE FROM bodies", "DELETE FROM outbox",
              "DELETE FROM decks", "DELETE FROM cards", "DELETE FROM reviews", "DELETE FROM rowCache",
              "DELETE FROM kv WHERE key IN ('cursor','changedMark')"})
            run(sql, {});
    });
}
