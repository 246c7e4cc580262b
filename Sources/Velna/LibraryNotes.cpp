// Making, saving, pinning, trashing, restoring and purging notes; making, renaming and trashing folders.
#include "Codec.h"
#include "Excerpt.h"
#include "Ids.h"
#include "LibraryState.h"
#include "Rank.h"

namespace {
// Thirty days of 86,400,000 ms each.
constexpr double trashKeptMs = 30.0 * 86'400'000.0;
}

// Hands change a copy of the note and stores it only when change returns true; false leaves the
// row and its updatedAt alone. An unknown id is ignored. The refresh comes after the put, so that
// it meets the new row.
void Library::writeNote(const QString& id, const std::function<bool(Note&, double now)>& change) {
    const Note* found = findNote(id);
    if (!found) return;
    Note copy = *found;
    const double now = nowMs();
    if (!change(copy, now)) return;
    copy.updatedAt = now;
    db->put(copy, std::nullopt, std::nullopt, true);
    Touched touched;
    touched.notes = {copy.id};
    refresh(touched);
}

void Library::writeFolder(const QString& id, const std::function<bool(Folder&, double now)>& change) {
    const Folder* found = findFolder(id);
    if (!found) return;
    Folder copy = *found;
    const double now = nowMs();
    if (!change(copy, now)) return;
    copy.updatedAt = now;
    db->put(copy, std::nullopt, true);
    Touched touched;
    touched.folders = {copy.id};
    refresh(touched);
}

Note Library::newNote(const std::optional<QString>& in, const QString& title) {
    const double now = nowMs();
    std::optional<QString> lowest;
    // Only live notes of the same folder count. With ranks "b" and "d" there, lowest is "b" and
    // the new rank is asked for below it; in an empty folder both ends stay open.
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
    db->put(note, std::nullopt, std::nullopt, true);
    Touched touched;
    touched.notes = {note.id};
    refresh(touched);
    return note;
}

void Library::save(const QString& noteId, const QString& title, const JSON& body) {
    const Note* found = findNote(noteId);
    if (!found) return;
    const QString text = body.text();
    // A new title is a change in itself, so the stored body is only compared when the title is the
    // same.
    if (title == found->title) {
        // Unchanged when it is the stored text, or what the stored text becomes once opened in the editor.
        if (const auto stored = db->body(noteId)) {
            if (stored->json == text) return;
            // Opening a note can reshape its JSON without any edit. Sending the stored text
            // through the same conversion keeps that from being written as a change. A stored text
            // that does not parse is overwritten.
            if (const auto json = JSON::parse(stored->json))
                if (Codec::fromDelta(Codec::toDelta(*json)).text() == text) return;
        }
    }
    // Preview, search text and word count are all derived from the body here and stored with it,
    // so they cannot drift from it.
    const Excerpt::Fields derived = Excerpt::of(Codec::plainText(body));
    Note copy = *found;
    copy.title = title;
    copy.preview = derived.preview;
    copy.searchText = derived.searchText;
    copy.wordCount = derived.wordCount;
    copy.updatedAt = nowMs();
    db->edit(copy, text);
    insertEdited(copy.id);
    Touched touched;
    touched.notes = {copy.id};
    refresh(touched);
}

// An empty time takes the note out of the trash; a given one is what sweepTrash later measures its
// age from.
void Library::setDeleted(const QString& note, std::optional<double> at) {
    writeNote(note, [&](Note& n, double) {
        n.deletedAt = at;
        return true;
    });
}

void Library::restoreNote(const QString& note) {
    writeNote(note, [](Note& n, double) {
        n.deletedAt.reset();
        return true;
    });
}

void Library::togglePin(const QString& note) {
    writeNote(note, [](Note& n, double) {
        n.pinned = !n.pinned;
        return true;
    });
}

Folder Library::newFolder(const QString& named, const std::optional<QString>& parent) {
    const double now = nowMs();
    std::optional<QString> highest;
    // The mirror image of newNote: the new folder is ranked after the highest live sibling, not
    // before the lowest.
    for (const Folder& f : folders())
        if (f.isLive() && f.parentId == parent && (!highest || f.rank > *highest)) highest = f.rank;
    Folder folder;
    folder.id = newId();
    folder.parentId = parent;
    folder.name = named;
    folder.rank = Rank::between(highest, std::nullopt);
    folder.createdAt = now;
    folder.updatedAt = now;
    db->put(folder, std::nullopt, true);
    Touched touched;
    touched.folders = {folder.id};
    refresh(touched);
    return folder;
}

void Library::renameFolder(const QString& folder, const QString& to) {
    const QString name = to.trimmed();
    writeFolder(folder, [&](Folder& f, double) {
        // Returning false skips the write, so a name that differs only by outer spaces does not
        // touch updatedAt.
        if (name == f.name) return false;
        f.name = name;
        return true;
    });
}

void Library::trash(const QString& folder) {
    // Marks the folder's own row only; the notes and folders inside are not written here.
    writeFolder(folder, [](Folder& f, double now) {
        f.deletedAt = now;
        return true;
    });
}

void Library::purge(const QList<QString>& ids) {
    for (const QString& id : ids)
        db->purge(id);
    // One refresh for the whole list, after the last row is gone.
    Touched touched;
    touched.notes = ids;
    refresh(touched);
}

void Library::emptyTrash() {
    // Gathered first, because purge refreshes the library and should not do so while notes() is
    // being walked.
    QList<QString> ids;
    for (const Note& n : notes())
        if (n.deletedAt) ids.append(n.id);
    purge(ids);
}

void Library::sweepTrash() {
    const double cutoff = nowMs() - trashKeptMs;
    QList<QString> ids;
    // A note trashed 31 days ago goes; one trashed exactly 30 days ago stays until a later sweep.
    for (const Note& n : notes())
        if (n.deletedAt && *n.deletedAt < cutoff) ids.append(n.id);
    if (!ids.isEmpty()) purge(ids);
}
