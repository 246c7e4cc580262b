// The first reading of the library takes the cards' facts from the store's cache of decoded rows, so that a
// start decodes only the card rows that changed since; the rows it did decode go into that cache once the
// window is up.
#include "LibraryDrop.h"
#include "LibraryPool.h"
#include "LibraryState.h"
#include "RowPack.h"

namespace {
// The packed records of a table, read back only for rows that are there.
struct Packed {
    QByteArray arena;
    QHash<quint64, std::pair<qsizetype, qsizetype>> at; // place and size in arena, by print

    Packed(const Store& store, Store::RowTable table) {
        store.cachedRecords(table, [&](quint64 print, QByteArrayView packed) {
            at.insert(print, {arena.size(), packed.size()});
            arena.append(packed);
        });
    }
};

// The records the mirror decoded, packed, and the cached prints no row has any more.
template <typename Record>
void cacheChanges(const Mirror<Record>& mirror, const QSet<quint64>& held,
                  QList<std::pair<quint64, QByteArray>>& records, QList<quint64>& gone) {
    const QSet<quint64> decoded(mirror.decoded().begin(), mirror.decoded().end());
    QSet<quint64> current;
    current.reserve(mirror.list().size());
    for (qsizetype i = 0; i < mirror.list().size(); ++i) {
        const quint64 print = mirror.printAt(i);
        current.insert(print);
        if (decoded.contains(print) && !held.contains(print)) {
            records.append({print, RowPack::pack(mirror.list()[i])});
        }
    }
    for (quint64 print : held)
        if (!current.contains(print)) gone.append(print);
}
} // namespace

unsigned Library::readTablesFirst() {
    Tables& t = *tables;
    unsigned changed = readTables(foldersBit | notesBit | decksBit | reviewsBit);
    // Cards share the ids of the notes and decks just read.
    RowPack::TextPool pool;
    pool.reserve(t.notes.list().size() + t.decks.list().size());
    for (const Note& note : t.notes.list())
        pool.insert(note.id, note.id);
    for (const Deck& deck : t.decks.list())
        pool.insert(deck.id, deck.id);
    const Packed packed(*db, Store::RowTable::cards);
    caches->cachedCards = QSet<quint64>(packed.at.keyBegin(), packed.at.keyEnd());
    const auto take = [&](quint64 print) -> std::optional<CardFacts> {
        const auto found = packed.at.constFind(print);
        if (found == packed.at.cend()) return std::nullopt;
        return RowPack::unpack<CardFacts>(QByteArrayView(packed.arena).sliced(found->first, found->second),
                                          pool);
    };
    if (t.cards.readAll(mirrorSource(*db, Store::RowTable::cards), take)) changed |= cardsBit;
    caches->rowCacheDue = true;
    return changed;
}

void Library::writeRowCache() {
    Caches& c = *caches;
    if (!c.rowCacheDue) return;
    c.rowCacheDue = false;
    QList<std::pair<quint64, QByteArray>> cards;
    QList<quint64> gone;
    cacheChanges(tables->cards, c.cachedCards, cards, gone);
    c.cachedCards.clear();
    if (cards.isEmpty() && gone.isEmpty()) return;
    startOnPool([store = db, cards = std::move(cards), gone = std::move(gone)] {
        store->cacheRecords(Store::RowTable::cards, cards, gone);
    });
}
