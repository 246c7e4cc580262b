// Making, saving, pinning, trashing, restoring and purging notes; making, renaming and trashing folders.
#include "Codec.h"
#include "Excerpt.h"
#include "Ids.h"
#include "LibraryState.h"
#include "Rank.h"

namespace {
// 30 days of 86,400,000 ms each, 2,592,000,000 ms in all; a double, like the time it is subtracted
// from.
constexpr double trashKeptMs = 30.0 * 86'400'000.0;
}

// The note goes before the live ones in the same folder: the loop finds their lowest rank and the
// new rank is made below it. Returns nothing when the store did not take the note.
std::optional<Note> Library::newNote(const std::optional<QString>& in, const QString& title) {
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
    if (!storeAndRefresh(note)) return std::nullopt;
    return note;
}

SaveOutcome Library::save(const QString& noteId, const QString& title, const JSON& body,
                          const std::optional<Store::StoredBody>& loaded) {
    // Passes canonical as true, so storeEdit() also compares the body with the stored text as the
    // editor would give it back; saveEdited() passes false and is compared with the stored text
    // alone.
    return storeEdit(noteId, title, prepare(body), true, loaded);
}

PreparedBody Library::prepare(const JSON& body, const Codec::DeltaBlocks* kept) {
    Codec::BodyText texts = Codec::bodyText(body, kept);
    return PreparedBody{std::move(texts.json), Excerpt::of(texts.plain)};
}

SaveOutcome Library::saveEdited(const QString& noteId, const QString& title, const PreparedBody& body,
                                const std::optional<Store::StoredBody>& loaded) {
    return storeEdit(noteId, title, body, false, loaded);
}

SaveOutcome Library::storeEdit(const QString& noteId, const QString& title, const PreparedBody& body,
                               bool canonical, const std::optional<Store::StoredBody>& loaded) {
    // A quick answer from the mirror before a transaction is opened; the store is asked again
    // inside it, as the row may have gone since.
    if (!findNote(noteId)) return SaveOutcome::noSuchRecord;
    SaveOutcome outcome = SaveOutcome::nothingToWrite;
    // Read and written in one transaction: the sync writes rows and bodies from another thread.
    const bool ok = db->transaction([&] {
        const std::optional<Note> found = inStore<Note>(noteId);
        if (!found) {
            outcome = SaveOutcome::noSuchRecord;
            return;
        }
        const std::optional<Store::StoredBody> current = db->body(noteId);
        if (title == found->title && current) {
            // Unchanged when it is the stored text, or what the stored text becomes once opened in the
            // editor.
            if (current->json == body.text) return;
            if (canonical)
                if (const auto json = JSON::parse(current->json))
                    if (Codec::fromDelta(Codec::toDelta(*json)).text() == body.text) return;
        }
        std::optional<qint64> basedOn;
        // The version the caller started from is passed on just when the stored body is no longer
        // the one it loaded; without a loaded body, or with the same text, basedOn stays empty.
        if (loaded && current && current->json != loaded->json) basedOn = loaded->version;
        // Starts from the stored row, not the mirror's, so that a folder, pin or rank the sync has
        // just written is kept.
        Note copy = *found;
        copy.title = title;
        copy.preview = body.derived.preview;
        copy.searchText = body.derived.searchText;
        copy.wordCount = body.derived.wordCount;
        copy.updatedAt = nowMs();
        outcome = db->edit(copy, body.text, basedOn) ? SaveOutcome::wrote : SaveOutcome::failed;
    });
    // An edit the store refused is reported through stored(); an unchanged or vanished note
    // returns quietly, with nothing to read back.
    if (outcome != SaveOutcome::wrote) {
        if (outcome == SaveOutcome::failed) stored(false);
        return outcome;
    }
    // The edit can succeed and the transaction still fail, so ok is checked as well before the
    // mirror is read back.
    if (!stored(ok)) return SaveOutcome::failed;
    insertEdited(noteId);
    Touched touched;
    touched.notes = {noteId};
    readBack(touched, true);
    return SaveOutcome::wrote;
}

bool Library::downloading(const QString& noteId) const {
    return db->bodyMissing(noteId);
}

SaveOutcome Library::setDeleted(const QString& note, std::optional<double> at) {
    return write<Note>(note, [&](Note& n, double) {
        n.deletedAt = at;
        return true;
    });
}

SaveOutcome Library::restoreNote(const QString& note) {
    return write<Note>(note, [](Note& n, double) {
        n.deletedAt.reset();
        return true;
    });
}

SaveOutcome Library::togglePin(const QString& note) {
    return write<Note>(note, [](Note& n, double) {
        n.pinned = !n.pinned;
        return true;
    });
}

// The reverse of newNote(): the folder takes a rank above the highest live sibling's and so comes
// last, since prepareFolders() sorts by ascending rank.
std::optional<Folder> Library::newFolder(const QString& named, const std::optional<QString>& parent) {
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
    if (!storeAndRefresh(folder)) return std::nullopt;
    return folder;
}

SaveOutcome Library::renameFolder(const QString& folder, const QString& to) {
    const QString name = to.trimmed();
    return write<Folder>(folder, [&](Folder& f, double) {
        if (name == f.name) return false;
        f.name = name;
        return true;
    });
}

SaveOutcome Library::trash(const QString& folder) {
    return write<Folder>(folder, [](Folder& f, double now) {
        // Changes just the folder's own record: its live notes keep their folderId, and placeOf()
        // puts them at the root while the folder is deleted.
        f.deletedAt = now;
        return true;
    });
}

SaveOutcome Library::emptyTrash() {
    QList<QString> ids;
    for (const Note& n : notes())
        if (n.deletedAt) ids.append(n.id);
    if (ids.isEmpty()) { // still read back, as emptying always did
        readBack(Touched{}, true);
        return SaveOutcome::nothingToWrite;
    }
    return purgeDeleted(ids);
}

SaveOutcome Library::sweepTrash() {
    // A note deleted 31 days ago lies before the cutoff and is purged; one deleted 29 days ago
    // lies after it and stays.
    const double cutoff = nowMs() - trashKeptMs;
    QList<QString> ids;
    for (const Note& n : notes())
        if (n.deletedAt && *n.deletedAt < cutoff) ids.append(n.id);
    // Checked again as stored: a sync may have put one back, or deleted it anew, before the mirror heard.
    return purgeDeleted(ids, cutoff);
}
