// The read-only members the pages list from: folders and their tree, notes by place, query and order, and the
// editor form of a note. Each answer is kept until a mirror it is made from changes.
#include "Codec.h"
#include "Fold.h"
#include "LibraryDrop.h"
#include "LibrarySearch.h"
#include "LibraryState.h"

#include <QLocale>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <utility>

namespace {
// Top folders have depth 0, so folderTree() lists thirteen levels, 0 to 12, and leaves out folders
// nested deeper.
constexpr int treeDepthMax = 12;
// Also what ends path() when folders name each other as parents in a ring.
constexpr int pathMax = 16;
// Beyond this much held in kept lists (a note counts as 8, an index as 1), they are all dropped (queries
// typed one after another).
constexpr qsizetype listsHeldMax = 2'000'000;

// Titles in the order a file browser sorts names: case-insensitive, digits by their numeric value, in the
// user's locale.
class TitleCollator {
public:
    // If ICU cannot make a collator for the locale, the pointer is left null and key() falls back
    // to the title's UTF-8 bytes.
    explicit TitleCollator(const QString& locale) {
        UErrorCode error = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale(locale.toUtf8().constData()), error));
        if (U_FAILURE(error) || !collator) {
            collator.reset();
            return;
        }
        // Secondary strength tells accents apart but not case; the numeric setting puts Note 9
        // before Note 10.
        collator->setStrength(icu::Collator::SECONDARY);
        collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, error);
    }

    // Turns a title into bytes whose plain comparison gives the collation order, so that sorting
    // needs ICU once per title and not once per comparison.
    QByteArray key(const QString& title) const {
        if (!collator) return title.toUtf8();
        // This constructor reads the title's own characters without copying them, so title has to
        // outlive text; false says that no terminating zero is promised.
        const icu::UnicodeString text(false, reinterpret_cast<const UChar*>(title.constData()),
                                      int32_t(title.size()));
        QByteArray key(64, Qt::Uninitialized);
        int32_t length =
            collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        // getSortKey() returns the length it needs even when the buffer is too small: a key of 90
        // bytes does not fit the first 64, so it is made again in a buffer of 90.
        if (length > key.size()) {
            key.resize(length);
            length = collator->getSortKey(text, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
        }
        key.resize(std::max(0, length - 1)); // without the terminating zero
        return key;
    }

private:
    std::unique_ptr<icu::Collator> collator;
};

// Keeps one collator, for the last locale asked for. The statics have no lock, so calls must not
// run at the same time on two threads, and a returned reference ends when another locale is asked
// for.
const TitleCollator& collatorFor(const QString& locale) {
    static QString madeFor;
    static std::unique_ptr<TitleCollator> made;
    if (!made || madeFor != locale) {
        made = std::make_unique<TitleCollator>(locale);
        madeFor = locale;
    }
    return *made;
}
} // namespace

QString rawValue(NoteSort sort) {
    switch (sort) {
    case NoteSort::edited:
        return QStringLiteral("edited");
    case NoteSort::title:
        return QStringLiteral("title");
    case NoteSort::yours:
        return QStringLiteral("yours");
    }
    return {};
}

std::optional<NoteSort> noteSortFromRaw(const QString& raw) {
    for (NoteSort sort : allNoteSorts)
        if (rawValue(sort) == raw) return sort;
    return std::nullopt;
}

QString Library::fold(const QString& text) {
    return Fold::text(text);
}

std::optional<Folder> Library::folder(const std::optional<QString>& id) const {
    if (!id) return std::nullopt;
    const Folder* found = findFolder(*id);
    return found ? std::optional<Folder>(*found) : std::nullopt;
}

std::optional<Note> Library::note(const std::optional<QString>& id) const {
    if (!id) return std::nullopt;
    const Note* found = findNote(*id);
    return found ? std::optional<Note>(*found) : std::nullopt;
}

// Remakes the live folders and the lists of indexes into them when the folder mirror's generation
// has moved on. Members that read these caches call it first; the tree is just marked stale here
// and built by folderTree() on demand.
void Library::prepareFolders() const {
    Caches& c = *caches;
    const quint64 gen = tables->folders.generation();
    if (c.foldersGen == gen) return;
    c.foldersGen = gen;
    c.liveFolders.clear();
    for (const Folder& f : folders())
        if (f.isLive()) c.liveFolders.append(f);
    std::stable_sort(c.liveFolders.begin(), c.liveFolders.end(),
                     [](const Folder& a, const Folder& b) { return a.rank < b.rank; });
    c.topFolders.clear();
    c.folderChildren.clear();
    QSet<QString> live;
    for (const Folder& f : c.liveFolders)
        live.insert(f.id);
    for (qsizetype i = 0; i < c.liveFolders.size(); ++i) {
        const auto& parent = c.liveFolders[i].parentId;
        // Filed under its parent even when that parent is not live, so children() of a deleted
        // folder still finds it, while it also stands at the top.
        if (parent) c.folderChildren[*parent].append(i);
        // A folder under a deleted or unknown one would be out of reach: it stands at the top.
        if (!parent || !live.contains(*parent)) c.topFolders.append(i);
    }
    c.treeReady = false;
}

QList<Folder> Library::liveFolders() const {
    prepareFolders();
    return caches->liveFolders;
}

QList<FolderTreeItem> Library::folderTree() const {
    prepareFolders();
    Caches& c = *caches;
    if (c.treeReady) return c.tree;
    c.tree.clear();
    // Depth first: each folder is followed by its subfolders before the next one of its own level,
    // so the flat list with its depths is enough to draw the tree. A std::function, as the lambda
    // calls itself.
    const std::function<void(const QList<qsizetype>&, int)> walk = [&](const QList<qsizetype>& level,
                                                                       int depth) {
        for (qsizetype i : level) {
            const Folder& f = c.liveFolders[i];
            c.tree.append({f, depth});
            if (depth < treeDepthMax) walk(c.folderChildren.value(f.id), depth + 1);
        }
    };
    walk(c.topFolders, 0);
    c.treeReady = true;
    return c.tree;
}

QList<Folder> Library::children(const std::optional<QString>& of) const {
    prepareFolders();
    const Caches& c = *caches;
    QList<Folder> out;
    for (qsizetype i : of ? c.folderChildren.value(*of) : c.topFolders)
        out.append(c.liveFolders[i]);
    return out;
}

// Climbs from the folder through its parents, prepending, so the outermost comes first and the
// folder itself last. In a chain longer than pathMax the outermost ones are left out. Deleted
// parents are not skipped.
QList<Folder> Library::path(const std::optional<QString>& to) const {
    QList<Folder> chain;
    const Folder* current = to ? findFolder(*to) : nullptr;
    while (current && chain.size() < pathMax) {
        chain.prepend(*current);
        current = current->parentId ? findFolder(*current->parentId) : nullptr;
    }
    return chain;
}

namespace {
// Expects an ascending list that does not hold the index yet; it does not look for a duplicate.
void insertSorted(std::vector<qsizetype>& list, qsizetype index) {
    list.insert(std::lower_bound(list.begin(), list.end(), index), index);
}

void eraseSorted(std::vector<qsizetype>& list, qsizetype index) {
    const auto at = std::lower_bound(list.begin(), list.end(), index);
    if (at != list.end() && *at == index) list.erase(at);
}
} // namespace

// A live note in a live folder is in all notes and in its folder; with no folder, or one the
// mirror does not know, it is in all notes and at the root; in a deleted folder it is at the root
// but not in all notes. A deleted note has neither flag and goes to the trash list.
NotePlace Library::placeOf(const Note& note) const {
    NotePlace placed;
    placed.live = note.isLive();
    placed.folder = note.folderId;
    if (placed.live) {
        const Folder* f = note.folderId ? findFolder(*note.folderId) : nullptr;
        placed.inAll = !f || f->isLive();
        placed.atRoot = !f || !f->isLive();
    }
    return placed;
}

// Brings the place lists up to date; each holds mirror indexes in ascending order. A change of
// folders makes all of them anew, since a folder deleted or restored moves its notes between
// places.
void Library::placeNotes() const {
    Caches& c = *caches;
    const Mirror<Note>& mirror = tables->notes;
    const quint64 foldersGen = tables->folders.generation();
    if (c.placesNotesGen == mirror.generation() && c.placesFoldersGen == foldersGen) return;
    const QList<Note>& all = mirror.list();

    // Notes changed where they are move between places one by one.
    if (c.placesFoldersGen == foldersGen)
        if (const auto replaced = mirror.replacedSince(c.placesNotesGen)) {
            for (qsizetype i : *replaced) {
                // The place recorded last time says which lists hold the index now. It is a
                // reference into notePlaced, so it must be used before the new place is written
                // over it below.
                const NotePlace& old = c.notePlaced[size_t(i)];
                if (old.live) {
                    if (old.folder) eraseSorted(c.folderNotes[*old.folder], i);
                    if (old.inAll) eraseSorted(c.allNotes, i);
                    if (old.atRoot) eraseSorted(c.rootNotes, i);
                } else {
                    eraseSorted(c.trashNotes, i);
                }
                const NotePlace now = placeOf(all[i]);
                if (now.live) {
                    if (now.folder) insertSorted(c.folderNotes[*now.folder], i);
                    if (now.inAll) insertSorted(c.allNotes, i);
                    if (now.atRoot) insertSorted(c.rootNotes, i);
                } else {
                    insertSorted(c.trashNotes, i);
                }
                c.notePlaced[size_t(i)] = now;
                c.noteOrder[size_t(i)] = {all[i].updatedAt, all[i].pinned};
            }
            c.placesNotesGen = mirror.generation();
            return;
        }

    c.placesNotesGen = mirror.generation();
    c.placesFoldersGen = foldersGen;
    c.allNotes.clear();
    c.trashNotes.clear();
    c.rootNotes.clear();
    c.folderNotes.clear();
    c.noteOrder.resize(size_t(all.size()));
    c.notePlaced.resize(size_t(all.size()));
    // Indexes are taken in ascending order, so push_back leaves every list sorted, as the binary
    // searches in insertSorted() and eraseSorted() need.
    for (qsizetype i = 0; i < all.size(); ++i) {
        const Note& n = all[i];
        const NotePlace placed = placeOf(n);
        c.noteOrder[size_t(i)] = {n.updatedAt, n.pinned};
        if (!placed.live)
            c.trashNotes.push_back(i);
        else {
            if (placed.folder) c.folderNotes[*placed.folder].push_back(i);
            if (placed.inAll) c.allNotes.push_back(i);
            if (placed.atRoot) c.rootNotes.push_back(i);
        }
        c.notePlaced[size_t(i)] = placed;
    }
}

// Gives the kept text of the row at this mirror index, brought up to date. Folding and collating
// are not done here: their flags are just cleared when what they were made from has changed.
NoteText& Library::noteText(qsizetype index) const {
    Caches& c = *caches;
    const Mirror<Note>& mirror = tables->notes;
    if (c.textsLayout != mirror.layoutGeneration()) {
        // Line the texts up with the mirror again, keeping what was made for notes still there. A row whose
        // id an earlier row carries gets a text of its own: the two are searched, sorted and folded apart.
        std::unordered_map<QString, NoteText> kept;
        kept.reserve(size_t(mirror.list().size()));
        std::vector<std::unique_ptr<NoteText>> later;
        c.aligned.assign(size_t(mirror.list().size()), nullptr);
        for (qsizetype i = 0; i < mirror.list().size(); ++i) {
            const QString& id = mirror.list()[i].id;
            if (kept.contains(id)) {
                later.push_back(std::make_unique<NoteText>());
                later.back()->id = id;
                c.aligned[size_t(i)] = later.back().get();
                continue;
            }
            auto old = c.texts.find(id);
            auto place = old != c.texts.end() ? kept.emplace(id, std::move(old->second)).first
                                              : kept.try_emplace(id).first;
            place->second.id = id;
            // The map's nodes stay where they are when it is moved into texts below, so these
            // pointers outlast the swap.
            c.aligned[size_t(i)] = &place->second;
        }
        c.texts = std::move(kept);
        c.laterRowTexts = std::move(later);
        c.textsLayout = mirror.layoutGeneration();
    }
    NoteText& text = *c.aligned[size_t(index)];
    const quint64 print = mirror.printAt(index);
    // An equal print stands for an unchanged row and skips comparing the texts; a print of 0 is
    // not relied on, so those texts are compared each time.
    if (text.print != print || print == 0) {
        const Note& n = mirror.list()[index];
        if (text.title != n.title) {
            text.title = n.title;
            text.folded = text.collated = false;
        }
        if (text.searchText != n.searchText) {
            text.searchText = n.searchText;
            text.folded = false;
        }
        text.print = print;
    }
    return text;
}

QList<Note> Library::notes(const Place& in, const QString& matching, NoteSort sort) const {
    return notes(in, matching, sort, -1);
}

namespace {
// Whether a note placed so is in the notes of a place, before any query.
bool placedIn(const NotePlace& placed, const Place& place) {
    switch (place.kind) {
    case Place::Kind::all:
        return placed.inAll;
    case Place::Kind::trash:
        return !placed.live;
    case Place::Kind::root:
        return placed.atRoot;
    case Place::Kind::folder:
        return placed.live && placed.folder == place.folderId;
    }
    return false;
}

// The most notes changed in place that the kept lists are patched for; past it they are made anew.
constexpr size_t patchedMax = 64;
} // namespace

// Pinned notes come first, except in the trash; then the chosen sort decides, then the latest
// edit, then the index. It reads noteOrder, and for titles the keys, without refreshing them:
// placeNotes() and collate() must have run for both notes.
bool Library::noteBefore(const NoteListKey& key, qsizetype ia, qsizetype ib) const {
    const Caches& c = *caches;
    const Caches::Order& a = c.noteOrder[size_t(ia)];
    const Caches::Order& b = c.noteOrder[size_t(ib)];
    if (key.place.kind != Place::Kind::trash && a.pinned != b.pinned) return a.pinned;
    switch (key.sort) {
    case NoteSort::edited:
        break;
    case NoteSort::title: {
        const int order = c.aligned[size_t(ia)]->titleKey.compare(c.aligned[size_t(ib)]->titleKey);
        if (order != 0) return order < 0;
        break;
    }
    case NoteSort::yours: {
        const QList<Note>& all = tables->notes.list();
        if (all[ia].rank != all[ib].rank) return all[ia].rank < all[ib].rank;
        break;
    }
    }
    // Ties on every key keep mirror order: the index decides last, so a partial sort gives the first notes a
    // stable sort would.
    if (a.updatedAt != b.updatedAt) return a.updatedAt > b.updatedAt;
    return ia < ib;
}

void Library::collate(NoteText& text, const QString& locale) const {
    if (text.collated) return;
    text.titleKey = collatorFor(locale).key(text.title);
    text.collated = true;
}

// Moves the changed notes within the kept lists. False means that they cannot be patched, because
// folders changed, the mirror cannot name the replaced rows or there are more than patchedMax; the
// caller then drops all the lists.
bool Library::patchNoteLists() const {
    Caches& c = *caches;
    const Mirror<Note>& mirror = tables->notes;
    if (c.listsFoldersGen != tables->folders.generation()) return false;
    const std::optional<std::vector<qsizetype>> replaced = mirror.replacedSince(c.listsNotesGen);
    if (!replaced || replaced->size() > patchedMax) return false;
    // Has to come before the loop, because placedIn() and noteBefore() read the places and order
    // this refreshes.
    placeNotes();
    std::vector<qsizetype> changed = *replaced;
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    const QList<Note>& all = mirror.list();
    for (auto kept = c.lists.begin(); kept != c.lists.end();) {
        const NoteListKey& key = kept.key();
        NoteList& list = *kept;
        // A search's notes are found again: which of them match is the search's to say.
        if (!key.query.isEmpty()) {
            // Takes back what notes() counted: 2 for each note, one index in matched and one in
            // sorted, and 8 more once the notes themselves are held. A whole list of 100 notes
            // gives back 1,000.
            c.listsHeld -= qsizetype(list.matched.size()) * 2 + (list.whole ? list.notes.size() * 8 : 0);
            dropLater(std::move(list.notes));
            kept = c.lists.erase(kept);
            continue;
        }
        for (qsizetype i : changed) {
            // Out of the list where it stood...
            if (const auto at = std::find(list.sorted.begin(), list.sorted.end(), i);
                at != list.sorted.end()) {
                const size_t from = size_t(at - list.sorted.begin());
                list.sorted.erase(at);
                eraseSorted(list.matched, i);
                // The first ordered entries of sorted are in final order; taking one of them out
                // shortens that run.
                if (from < list.ordered) --list.ordered;
                if (list.whole) list.notes.remove(qsizetype(from));
                c.listsHeld -= list.whole ? 10 : 2;
            }
            // ...and into it where it now belongs: among the notes in order when it comes before the last of
            // them, else with the rest, which are put in order when asked for.
            if (!placedIn(c.notePlaced[size_t(i)], key.place)) continue;
            if (key.sort == NoteSort::title) collate(noteText(i), c.collationLocale);
            const auto before = [&](qsizetype a, qsizetype b) { return noteBefore(key, a, b); };
            insertSorted(list.matched, i);
            const bool whole = list.ordered == list.sorted.size();
            size_t to = list.sorted.size();
            // With 100 entries of which 20 are in order, a note that comes before the 20th is
            // placed by binary search and 21 are then in order; any other is appended to the
            // unordered rest.
            if (whole || (list.ordered > 0 && before(i, list.sorted[list.ordered - 1]))) {
                const auto end = list.sorted.begin() + qsizetype(list.ordered);
                to = size_t(std::lower_bound(list.sorted.begin(), end, i, before) - list.sorted.begin());
                ++list.ordered;
            }
            list.sorted.insert(list.sorted.begin() + qsizetype(to), i);
            if (list.whole) list.notes.insert(qsizetype(to), all[i]);
            c.listsHeld += list.whole ? 10 : 2;
        }
        ++kept;
    }
    c.listsNotesGen = mirror.generation();
    return true;
}

// A negative limit asks for all notes. Matching is done once for each kept list and ordering just
// as far as callers have asked, so a short first page does not pay for sorting everything.
QList<Note> Library::notes(const Place& in, const QString& matching, NoteSort sort, qsizetype limit) const {
    Caches& c = *caches;
    const QString query = fold(matching.trimmed());
    const QString locale = sort == NoteSort::title ? QLocale().name() : QString();
    // Title keys belong to one locale: after a change of it, all are marked to be made again.
    if (sort == NoteSort::title && c.collationLocale != locale) {
        for (NoteText* text : c.aligned)
            if (text) text->collated = false;
        c.collationLocale = locale;
    }
    // Notes changed where they stand (a save, a sync of a few) move within the lists kept; anything else
    // makes them anew.
    const bool notesOnly = c.listsNotesGen != tables->notes.generation() &&
                           c.listsFoldersGen == tables->folders.generation() &&
                           !(sort == NoteSort::title && c.listsLocale != locale);
    // The patch runs as part of this test: on success it moves listsNotesGen up, so the generation
    // test after it passes and the lists stay, unless they hold too much.
    if ((notesOnly && !patchNoteLists()) || c.listsNotesGen != tables->notes.generation() ||
        c.listsFoldersGen != tables->folders.generation() ||
        (sort == NoteSort::title && c.listsLocale != locale) || c.listsHeld > listsHeldMax) {
        dropLater(std::exchange(c.lists, {}));
        c.listsHeld = 0;
        c.listsNotesGen = tables->notes.generation();
        c.listsFoldersGen = tables->folders.generation();
    }
    if (sort == NoteSort::title) c.listsLocale = locale;
    const NoteListKey key{in, query, sort};
    auto found = c.lists.find(key);
    if (found == c.lists.end()) {
        NoteList made;
        // matched stays in mirror order, for patching and for narrower searches; sorted starts as
        // a copy of it and is put in order below.
        made.matched = matchNotes(in, query);
        made.sorted = made.matched;
        c.listsHeld += qsizetype(made.matched.size()) * 2;
        found = c.lists.insert(key, std::move(made));
    }
    NoteList& list = *found;

    const QList<Note>& all = notes();
    const size_t count = list.sorted.size();
    const size_t wanted = limit < 0 ? count : std::min(count, size_t(limit));
    if (list.ordered < wanted) {
        if (sort == NoteSort::title)
            for (qsizetype i : list.sorted)
                collate(noteText(i), locale);
        const auto before = [&](qsizetype a, qsizetype b) { return noteBefore(key, a, b); };
        // The notes in order so far come before all the rest: only the rest is ordered further.
        const auto from = list.sorted.begin() + qsizetype(list.ordered);
        // Under a quarter of the list a partial sort is used: for the first 50 of 1,000 notes, 200
        // is below 1,000. For 300, 1,200 is not, and the rest is sorted whole, which spares later
        // calls the work.
        if (wanted * 4 < count) {
            std::partial_sort(from, list.sorted.begin() + qsizetype(wanted), list.sorted.end(), before);
            list.ordered = wanted;
        } else {
            std::sort(from, list.sorted.end(), before);
            list.ordered = count;
        }
    }

    if (limit >= 0 && size_t(limit) < count) {
        QList<Note> out;
        out.reserve(qsizetype(wanted));
        for (size_t k = 0; k < wanted; ++k)
            out.append(all[list.sorted[k]]);
        return out;
    }
    if (!list.whole) {
        list.notes.reserve(qsizetype(count));
        for (qsizetype i : list.sorted)
            list.notes.append(all[i]);
        list.whole = true;
        c.listsHeld += qsizetype(count) * 8;
    }
    return list.notes;
}

std::vector<qsizetype> Library::matchNotes(const Place& in, const QString& query) const {
    Caches& c = *caches;
    placeNotes();
    if (query.isEmpty()) {
        switch (in.kind) {
        case Place::Kind::all:
            return c.allNotes;
        case Place::Kind::trash:
            return c.trashNotes;
        case Place::Kind::root:
            return c.rootNotes;
        case Place::Kind::folder:
            return c.folderNotes.value(in.folderId);
        }
    }
    // A query that holds one already answered for the place finds among that one's notes: typing on narrows.
    const std::vector<qsizetype>* narrowest = nullptr;
    // Starting from 0 passes over lists kept for an empty query. With "no" and "not" kept, a
    // search for "note" starts from the matches of "not": a text that holds the longer query holds
    // the shorter one too.
    qsizetype longest = 0;
    for (auto kept = c.lists.cbegin(); kept != c.lists.cend(); ++kept)
        if (kept.key().place == in && kept.key().query.size() > longest && query.contains(kept.key().query)) {
            narrowest = &kept->matched;
            longest = kept.key().query.size();
        }
    std::vector<qsizetype> picked = narrowest ? *narrowest : matchNotes(in, QString());

    takeFolds();
    const QByteArray needle = query.toUtf8();
    const LibrarySearch::Grams::Probe probe(needle);
    // Notes not searched since their texts changed are folded first, on every core.
    std::vector<NoteText*> unfolded;
    // noteText() may realign the shared caches, so it is called for every picked note here, before
    // the parallel part, which is handed just the texts collected.
    for (qsizetype i : picked)
        if (NoteText& text = noteText(i); !text.folded) unfolded.push_back(&text);
    parallelFor(unfolded.size(), [&](size_t k) { foldNoteText(*unfolded[k]); });
    std::erase_if(picked, [&](qsizetype i) {
        const NoteText& text = *c.aligned[size_t(i)];
        // The grams can rule a text out but not in, so what passes is still searched; a match in
        // either the title or the search text is enough.
        if (!text.grams.mayContain(probe)) return true;
        return !LibrarySearch::contains(text.foldedTitle, needle) &&
               !LibrarySearch::contains(text.foldedSearch, needle);
    });
    return picked;
}

// The title comes from the mirror, the body from the store on each call. An unknown note gives an
// empty title, and a body that is absent or cannot be parsed is passed on as none.
NativeDoc Library::native(const QString& noteId) const {
    const Note* found = findNote(noteId);
    std::optional<JSON> body;
    if (const auto stored = db->body(noteId)) body = JSON::parse(stored->json);
    return Codec::noteToNative(found ? found->title : QString(), body);
}
