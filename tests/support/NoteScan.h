#pragma once
// The notes of a place that hold a query, and their order, worked out the slow way from the mirrors: every
// note read and folded, then a stable sort. What the library's kept lists and its index must always give.

#include "Library.h"

#include <QHash>

#include <algorithm>
#include <vector>

inline bool inPlaceScanned(const Library& library, const Note& n, const Place& place) {
    switch (place.kind) {
    case Place::Kind::all: {
        const auto folder = library.folder(n.folderId);
        return !n.deletedAt && (!folder || !folder->deletedAt);
    }
    case Place::Kind::folder:
        return !n.deletedAt && n.folderId == place.folderId;
    case Place::Kind::trash:
        return n.deletedAt.has_value();
    case Place::Kind::root: {
        const auto folder = library.folder(n.folderId);
        return !n.deletedAt && (!folder || folder->deletedAt);
    }
    }
    return false;
}

// Sorts by edited or yours (titles need the user's collation, which this does not repeat). Folded texts are
// kept in `folds` when given, for runs that scan often.
inline QList<Note> scanNotes(const Library& library, const Place& place, const QString& query, NoteSort sort,
                             QHash<QString, QString>* folds = nullptr) {
    const QString folded = Library::fold(query.trimmed());
    const auto fold = [folds](const QString& text) {
        if (!folds) return Library::fold(text);
        auto found = folds->constFind(text);
        if (found == folds->cend()) found = folds->insert(text, Library::fold(text));
        return *found;
    };
    // Sorted as positions, then listed: the same order as a stable sort of the notes themselves.
    const QList<Note>& all = library.notes();
    std::vector<qsizetype> kept;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Note& n = all[i];
        bool in = inPlaceScanned(library, n, place);
        if (in && !folded.isEmpty())
            in = fold(n.title).contains(folded) || fold(n.searchText).contains(folded);
        if (in) kept.push_back(i);
    }
    const bool pinnedFirst = place.kind != Place::Kind::trash;
    std::stable_sort(kept.begin(), kept.end(), [&](qsizetype ia, qsizetype ib) {
        const Note& a = all[ia];
        const Note& b = all[ib];
        if (pinnedFirst && a.pinned != b.pinned) return a.pinned;
        if (sort == NoteSort::yours && a.rank != b.rank) return a.rank < b.rank;
        return a.updatedAt > b.updatedAt;
    });
    QList<Note> out;
    out.reserve(qsizetype(kept.size()));
    for (qsizetype i : kept)
        out.append(all[i]);
    return out;
}
