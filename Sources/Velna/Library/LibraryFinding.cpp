// Finding notes by a query: through the index of their folded texts where it has them, reading the texts
// where it does not; and building that index once the window is up.
#include "LibraryState.h"

#include <QTimer>

namespace {
// Texts a walk down a list folds itself before it lets the build finish first.
constexpr size_t walkFoldsMost = 64;
} // namespace

NoteSearch& Library::noteSearch() const {
    NoteSearch& search = caches->search;
    search.follow(tables->notes);
    return search;
}

void Library::warmUp() {
    writeRowCache();
    NoteSearch& search = noteSearch();
    if (!search.building() && search.unindexedCount() > 0) {
        // In the palette's order: the notes it lists first are indexed first. The list is kept in that order,
        // so the palette's first search walks it without putting it in order.
        const NoteListKey palette{Place::all(), QString(), NoteSort::edited};
        notes(palette.place, palette.query, palette.sort, 0);
        NoteList& list = *caches->lists.find(palette);
        list.ordered = orderRows(list.sorted, list.ordered, list.sorted.size(), palette);
        search.buildLater(tables->notes, list.sorted, true);
    }
    // Many notes changed at once (a sync) are indexed again soon, not at the next search.
    if (!caches->followingNotes) {
        caches->followingNotes = true;
        connect(this, &Library::notesChanged, this, [this] {
            QTimer::singleShot(0, this, [this] { caches->search.buildLater(tables->notes); });
        });
    }
}

NoteList Library::findNotes(const Place& in, const QString& query, NoteSort sort, qsizetype limit) const {
    NoteSearch& search = noteSearch();
    placeNotes();
    search.buildLater(tables->notes);
    NoteSearch::Probe probe = search.probe(query);
    NoteList found;

    // Many notes may hold it: the first in the list's order are found by going down the place's order, and
    // the search ends with the last one asked for.
    const qsizetype possible = probe.candidates + search.unindexedCount();
    if (limit >= 0 && possible >= 8 * std::max<qsizetype>(limit, 8)) {
        const NoteListKey whole{in, QString(), sort};
        auto list = caches->lists.find(whole);
        if (list == caches->lists.end()) {
            NoteList rows;
            rows.sorted = placeRows(in);
            caches->listsHeld += qsizetype(rows.sorted.size()) * 2;
            list = caches->lists.insert(whole, std::move(rows));
        }
        if (list->ordered < list->sorted.size())
            list->ordered = orderRows(list->sorted, list->ordered, list->sorted.size(), whole);
        size_t folds = 0;
        bool walked = true;
        for (qsizetype row : list->sorted) {
            const NoteSearch::Says says = search.says(probe, row);
            if (says == NoteSearch::Says::no) continue;
            if (says == NoteSearch::Says::read) {
                if (!search.text(row).folded && ++folds > walkFoldsMost) {
                    walked = false;
                    break;
                }
                if (!search.reads(probe, row)) continue;
            }
            found.sorted.push_back(row);
            if (found.sorted.size() == size_t(limit)) {
                found.complete = false;
                break;
            }
        }
        if (walked) {
            found.ordered = found.sorted.size();
            return found;
        }
        found = {};
    }

    // Every note that holds it. Texts that are being indexed are indexed first: building them folds them.
    if (search.building()) {
        search.finishBuilding(tables->notes);
        probe = search.probe(query);
    }
    std::vector<qsizetype> read;
    search.forEachCandidate(probe, [&](qsizetype row) {
        if (!inPlace(row, in)) return;
        if (probe.exact)
            found.sorted.push_back(row);
        else
            read.push_back(row);
    });
    for (qsizetype row : search.unprobedRows(probe))
        if (inPlace(row, in)) read.push_back(row);
    search.fold(read);
    std::vector<char> holds(read.size(), 0);
    parallelFor(read.size(), [&](size_t k) { holds[k] = search.reads(probe, read[k]); });
    for (size_t k = 0; k < read.size(); ++k)
        if (holds[k]) found.sorted.push_back(read[k]);
    std::sort(found.sorted.begin(), found.sorted.end());
    return found;
}
