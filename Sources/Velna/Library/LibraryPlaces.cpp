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

qsizetype Library::liveNoteCount() const {
    placeNotes();
    return notes().size() - qsizetype(caches->trashNotes.size());
}

SaveOutcome Library::moveNotes(const QStringList& ids, const std::optional<QString>& folder) {
    const double now = nowMs();
    QList<Note> moving;
    bool anyFound = false;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const Note* found = findNote(id);
        if (!found) continue;
        anyFound = true;
        if (found->folderId == folder || seen.contains(id)) continue;
        seen.insert(id);
        Note copy = *found;
        copy.folderId = folder;
        copy.updatedAt = now;
        moving.append(copy);
    }
    if (moving.isEmpty()) return anyFound ? SaveOutcome::nothingToWrite : SaveOutcome::noSuchRecord;
    Touched touched;
    const bool ok = db->transaction([&] {
        for (const Note& note : moving)
            storeRow(note, touched);
    });
    if (!stored(ok)) return SaveOutcome::failed;
    readBack(touched, true);
    return SaveOutcome::wrote;
}

SaveOutcome Library::purgeNote(const QString& id) {
    if (!findNote(id)) return SaveOutcome::noSuchRecord;
    return purgeDeleted({id});
}

SaveOutcome Library::purgeDeleted(const QStringList& ids) {
    QList<QString> doomed;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const Note* found = findNote(id);
        if (!found || !found->deletedAt || seen.contains(id)) continue;
        seen.insert(id);
        // As stored now, too: a sync on its worker may have put it back before its report reached the mirror.
        if (const std::optional<Note> stored = db->note(id); !stored || !stored->deletedAt) continue;
        doomed.append(id);
    }
    return doomed.isEmpty() ? SaveOutcome::nothingToWrite : purge(doomed);
}
