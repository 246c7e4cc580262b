// Making, saving, pinning, trashing, restoring and purging notes; making, renaming and trashing folders.
#include "Codec.h"
#include "Excerpt.h"
#include "Ids.h"
#include "LibraryState.h"
#include "Rank.h"

namespace {
constexpr double trashKeptMs = 30.0 * 86'400'000.0;
}

Note Library::newNote(const std::optional<QString>& in, const QString& title) {
    const double now = nowMs();
    std::optional<QString> lowest;
    for (const Note& n : notes())
        if (n.isLive() && n.folderId == in && (!lowest || n.rank < *lowest)) lowest = n.rank;
    Note note;
    note.id = newId();
    note.folderId = in;
    note.kind = NoteKind::doc;
    note.title = title;
    note.rank = Rank::between(std::nullopt, lowest);
    note.createdAt = now;
    note.updatedAt = now;
    storeAndRefresh(note);
    return note;
}

void Library::save(const QString& noteId, const QString& title, const JSON& body,
                   const std::optional<Store::StoredBody>& loaded) {
    if (!findNote(noteId)) return;
    const QString text = body.text();
    const Excerpt::Fields derived = Excerpt::of(Codec::plainText(body));
    bool written = false;
    // Read and written in one transaction: the sync writes rows and bodies from another thread.
    db->transaction([&] {
        const std::optional<Note> found = stored<Note>(noteId);
        if (!found) return;
        const std::optional<Store::StoredBody> current = db->body(noteId);
        if (title == found->title && current) {
            // Unchanged when it is the stored text, or what the stored text becomes once opened in the
            // editor.
            if (current->json == text) return;
            if (const auto json = JSON::parse(current->json))
                if (Codec::fromDelta(Codec::toDelta(*json)).text() == text) return;
        }
        std::optional<qint64> basedOn;
        if (loaded && current && current->json != loaded->json) basedOn = loaded->version;
        Note copy = *found;
        copy.title = title;
        copy.preview = derived.preview;
        copy.searchText = derived.searchText;
        copy.wordCount = derived.wordCount;
        copy.updatedAt = nowMs();
        db->edit(copy, text, basedOn);
        written = true;
    });
    if (!written) return;
    insertEdited(noteId);
    Touched touched;
    touched.notes = {noteId};
    refresh(touched);
}

bool Library::downloading(const QString& noteId) const {
    return db->bodyMissing(noteId);
}

void Library::setDeleted(const QString& note, std::optional<double> at) {
    write<Note>(note, [&](Note& n, double) {
        n.deletedAt = at;
        return true;
    });
}

void Library::restoreNote(const QString& note) {
    write<Note>(note, [](Note& n, double) {
        n.deletedAt.reset();
        return true;
    });
}

void Library::togglePin(const QString& note) {
    write<Note>(note, [](Note& n, double) {
        n.pinned = !n.pinned;
        return true;
    });
}

Folder Library::newFolder(const QString& named, const std::optional<QString>& parent) {
    const double now = nowMs();
    std::optional<QString> highest;
    for (const Folder& f : folders())
        if (f.isLive() && f.parentId == parent && (!highest || f.rank > *highest)) highest = f.rank;
    Folder folder;
    folder.id = newId();
    folder.parentId = parent;
    folder.name = named;
    folder.rank = Rank::between(highest, std::nullopt);
    folder.createdAt = now;
    folder.updatedAt = now;
    storeAndRefresh(folder);
    return folder;
}

void Library::renameFolder(const QString& folder, const QString& to) {
    const QString name = to.trimmed();
    write<Folder>(folder, [&](Folder& f, double) {
        if (name == f.name) return false;
        f.name = name;
        return true;
    });
}

void Library::trash(const QString& folder) {
    write<Folder>(folder, [](Folder& f, double now) {
        f.deletedAt = now;
        return true;
    });
}

void Library::purge(const QList<QString>& ids) {
    for (const QString& id : ids)
        db->purge(id);
    Touched touched;
    touched.notes = ids;
    refresh(touched);
}

void Library::emptyTrash() {
    QList<QString> ids;
    for (const Note& n : notes())
        if (n.deletedAt) ids.append(n.id);
    purge(ids);
}

void Library::sweepTrash() {
    const double cutoff = nowMs() - trashKeptMs;
    QList<QString> ids;
    for (const Note& n : notes())
        if (n.deletedAt && *n.deletedAt < cutoff) ids.append(n.id);
    if (!ids.isEmpty()) purge(ids);
}
