// What the pages ask of notes by place beyond their lists: how many a place holds, moving several notes at
// once, and purging notes only while they are still in the trash.
#include "Ids.h"
#include "LibraryState.h"

qsizetype Library::noteCount(const Place& in) const {
    placeNotes();
    const Caches& c = *caches;
    switch (in.kind) {
    case Place::Kind::all:
        return qsizetype(c.allNotes.size());
    case Place::Kind::trash:
        return qsizetype(c.trashNotes.size());
    case Place::Kind::root:
        return qsizetype(c.rootNotes.size());
    case Place::Kind::folder: {
        const auto found = c.folderNotes.constFind(in.folderId);
        return found == c.folderNotes.constEnd() ? 0 : qsizetype(found->size());
    }
    }
    return 0;
}

QHash<QString, qsizetype> Library::noteCounts() const {
    placeNotes();
    Caches& c = *caches;
    if (!c.countsReady) {
        QHash<QString, qsizetype> counts;
        counts.reserve(c.folderNotes.size());
        for (auto folder = c.folderNotes.cbegin(); folder != c.folderNotes.cend(); ++folder)
            if (!folder->empty()) counts.insert(folder.key(), qsizetype(folder->size()));
        c.folderCounts = std::move(counts);
        c.countsReady = true;
    }
    return c.folderCounts;
}

qsizetype Library::liveNoteCount() const {
    placeNotes();
    return notes().size() - qsizetype(caches->trashNotes.size());
}

SaveOutcome Library::moveNotes(const QStringList& ids, const std::optional<QString>& folder) {
    Touched touched;
    bool anyFound = false;
    bool anyMoved = false;
    bool wrote = true;
    QSet<QString> seen;
    // Read and written in one transaction, as the library's other writes are: a row the sync wrote
    // meanwhile is moved, not replaced by the mirror's older copy.
    const bool ok = db->transaction([&] {
        const double now = nowMs();
        for (const QString& id : ids) {
            if (seen.contains(id)) continue;
            seen.insert(id);
            std::optional<Note> note = inStore<Note>(id);
            if (!note) continue;
            anyFound = true;
            if (note->folderId == folder) continue;
            note->folderId = folder;
            note->updatedAt = now;
            anyMoved = true;
            wrote = storeRow(*note, touched) && wrote;
        }
    });
    if (!anyMoved) return anyFound ? SaveOutcome::nothingToWrite : SaveOutcome::noSuchRecord;
    if (!stored(ok && wrote)) return SaveOutcome::failed;
    readBack(touched, true);
    return SaveOutcome::wrote;
}

SaveOutcome Library::purgeNote(const QString& id) {
    if (!findNote(id)) return SaveOutcome::noSuchRecord;
    return purgeDeleted({id});
}

SaveOutcome Library::purgeDeleted(const QStringList& ids, double deletedBefore) {
    QList<QString> doomed;
    QSet<QString> seen;
    // Checked as stored and purged in one transaction: a sync on its worker may have put a note back before
    // its report reached the mirror, and none can between the check and the purge.
    const bool ok = db->transaction([&] {
        for (const QString& id : ids) {
            const Note* found = findNote(id);
            if (!found || !found->deletedAt || seen.contains(id)) continue;
            seen.insert(id);
            const std::optional<Note> stored = db->note(id);
            if (!stored || !stored->deletedAt || !(*stored->deletedAt < deletedBefore)) continue;
            doomed.append(id);
            db->purge(id);
        }
    });
    if (doomed.isEmpty() && ok) return SaveOutcome::nothingToWrite;
    if (!stored(ok)) return SaveOutcome::failed;
    Touched touched;
    touched.notes = doomed;
    readBack(touched, true);
    return SaveOutcome::wrote;
}
