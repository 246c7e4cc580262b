// Library rows and note bodies: the readers and writers the library goes through.
#include "Store.h"

// Turns stored JSON rows into folders and notes, and writes them back by id, inserting or updating
// as needed. A note's text lives in a table of its own, so put() leaves it alone while edit()
// writes text and row together. Row changes and the outbox entries that announce them share one
// unit of work, so that neither is kept without the other.
QList<Folder> Store::folders() const {
    return records<Folder>(RowTable::folders);
}

QList<Note> Store::notes() const {
    return records<Note>(RowTable::notes);
}

std::optional<Note> Store::note(const QString& id) const {
    const auto text = firstText(oneRow(RowTable::notes), {id});
    if (!text) return std::nullopt;
    // A row that is missing, is not JSON or does not read as a note gives nullopt in each case.
    const auto json = JSON::parse(*text);
    return json ? Note::fromJSON(*json) : std::nullopt;
}

qint64 Store::contentVersion(const QString& id) const {
    bool ok = false;
    const qint64 version = firstText("SELECT contentVersion FROM notes WHERE id = ?", {id})
                               .value_or(QString())
                               .toLongLong(&ok, 10);
    return ok ? version : 0;
}

std::optional<Store::StoredBody> Store::body(const QString& noteId) const {
    std::optional<StoredBody> found;
    query("SELECT json, version, updatedAt FROM bodies WHERE noteId = ?", {noteId}, [&](const Row& row) {
        found = StoredBody{row.text(0), row.integer(1), row.real(2)};
    });
    return found;
}

bool Store::put(const Folder& folder, const std::optional<QString>& owner, bool send) {
    return within([&] {
        // COALESCE keeps the stored owner when none is given: a null owner means "unchanged", not
        // "no owner".
        run("INSERT INTO folders(id,row,owner) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET row=excluded.row, "
            "owner=COALESCE(excluded.owner, folders.owner)",
            {folder.id, folder.json().text(), owner});
        if (send) queue("folder", folder.id);
    });
}

bool Store::put(const Note& note, const std::optional<QString>& owner, std::optional<qint64> contentVersion,
                bool send) {
    return within([&] {
        run("INSERT INTO notes(id,row,owner) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET row=excluded.row, "
            "owner=COALESCE(excluded.owner, notes.owner)",
            {note.id, note.json().text(), owner});
        // Left out, the version already stored stays, so a caller that does not know it cannot
        // reset it.
        if (contentVersion)
            run("UPDATE notes SET contentVersion = ? WHERE id = ?", {*contentVersion, note.id});
        if (send) queue("note", note.id);
    });
}

bool Store::edit(const Note& note, const QString& body, std::optional<qint64> basedOn) {
    return transaction([&] {
        // Without basedOn an existing body keeps its version: one stored at 7 stays at 7 with the
        // new text, and only a body not stored before starts at 0.
        if (basedOn)
            run("INSERT INTO bodies(noteId,json,version,updatedAt) VALUES(?,?,?,?) ON CONFLICT(noteId) DO "
                "UPDATE SET json=excluded.json, version=excluded.version, updatedAt=excluded.updatedAt",
                {note.id, body, *basedOn, note.updatedAt});
        else
            run("INSERT INTO bodies(noteId,json,version,updatedAt) VALUES(?,?,0,?) "
                "ON CONFLICT(noteId) DO UPDATE SET json=excluded.json, updatedAt=excluded.updatedAt",
                {note.id, body, note.updatedAt});
        run("INSERT INTO notes(id,row) VALUES(?,?) ON CONFLICT(id) DO UPDATE SET row=excluded.row",
            {note.id, note.json().text()});
        // The text is queued ahead of the note, so reading the outbox oldest first meets it first.
        queue("content", note.id);
        queue("note", note.id);
    });
}

bool Store::purge(const QString& note) {
    return transaction([&] {
        run("DELETE FROM notes WHERE id = ?", {note});
        run("DELETE FROM bodies WHERE noteId = ?", {note});
        // Waiting changes of the row and text go, since what they would send has just been
        // deleted; the purge is queued in their place.
        run("DELETE FROM outbox WHERE kind IN ('note','content') AND id = ?", {note});
        queue("purgeNote", note);
    });
}

// Unlike purge(), this queues nothing, so the deletion stays local. A kind other than folder or
// note loses only its outbox entries.
bool Store::remove(const QString& kind, const QString& id) {
    return transaction([&] {
        if (kind == QLatin1String("folder")) run("DELETE FROM folders WHERE id = ?", {id});
        if (kind == QLatin1String("note")) {
            run("DELETE FROM notes WHERE id = ?", {id});
            run("DELETE FROM bodies WHERE noteId = ?", {id});
        }
        run("DELETE FROM outbox WHERE kind IN (?, 'content') AND id = ?", {kind, id});
    });
}
