// What the sync engine and the account use: settings, the device id, raw rows, bodies and deletions from the
// server, lost shares and sign-out. Nothing here queues an outbox entry.
#include "Store.h"

#include "Ids.h"

#include <QHash>
#include <QSet>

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

std::optional<QString> Store::rowText(const QString& table, const QString& id) const {
    // Only these fixed statements: the table name never reaches SQL from outside.
    static const QHash<QString, const char*> queries = {
        {QStringLiteral("folders"), "SELECT row FROM folders WHERE id = ?"},
        {QStringLiteral("notes"), "SELECT row FROM notes WHERE id = ?"},
        {QStringLiteral("decks"), "SELECT row FROM decks WHERE id = ?"},
        {QStringLiteral("cards"), "SELECT row FROM cards WHERE id = ?"},
        {QStringLiteral("reviews"), "SELECT row FROM reviews WHERE id = ?"},
    };
    const auto found = queries.constFind(table);
    if (found == queries.constEnd()) return std::nullopt;
    return firstText(*found, {id});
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
              "DELETE FROM decks", "DELETE FROM cards", "DELETE FROM reviews",
              "DELETE FROM kv WHERE key IN ('cursor','changedMark')"})
            run(sql, {});
    });
}
