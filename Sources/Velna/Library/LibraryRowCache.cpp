// The first reading of the library: notes are decoded on workers meanwhile, and the cards' facts come from
// the store's cache of decoded records, so that a start decodes only the card rows that changed since; the
// rows it did decode go into that cache once the window is up.
#include "LibraryPool.h"
#include "LibraryState.h"
#include "RowPack.h"

#include <algorithm>
#include <vector>

unsigned Library::readTablesFirst() {
    Tables& t = *tables;
    unsigned changed = readTables(foldersBit | decksBit | reviewsBit);
    // Notes are decoded on workers while the cards are read here.
    auto notes = t.notes.beginReadAll(mirrorSource(*db, Store::RowTable::notes));

    // Each card row comes with the entry cached for its place, taken when the row is the one it was made
    // from. The places of the others are kept for writing their entries.
    Caches& c = *caches;
    c.cardPlaces = {};
    c.cardsCached = 0;
    RowPack::TextPool pool;
    struct {
        qint64 place = 0;
        quint64 print = 0;
        QByteArrayView record;
    } current;
    const auto source = [&](const std::function<void(QByteArrayView)>& each) {
        return db->rowsWithCache(Store::RowTable::cards,
                                 [&](qint64 place, QByteArrayView row, quint64 print, QByteArrayView record) {
                                     current = {place, print, record};
                                     each(row);
                                 });
    };
    const auto known = [&](quint64 print) -> std::optional<CardFacts> {
        if (current.print == print && !current.record.isEmpty())
            if (std::optional<CardFacts> facts =
                    RowPack::unpack<CardFacts>(current.record, pool, t.cardIds)) {
                ++c.cardsCached;
                return facts;
            }
        c.cardPlaces.insert(print, current.place);
        return std::nullopt;
    };
    t.cards.expect(qsizetype(std::clamp<qint64>(db->lastPlace(Store::RowTable::cards), 0, 1 << 24)));
    if (t.cards.readAll(source, known)) changed |= cardsBit;
    if (t.notes.finishReadAll(std::move(notes))) changed |= notesBit;
    c.rowCacheDue = true;
    return changed;
}

void Library::writeRowCache() {
    Caches& c = *caches;
    if (!c.rowCacheDue) return;
    c.rowCacheDue = false;
    const QHash<quint64, qint64> places = std::exchange(c.cardPlaces, {});
    const Mirror<CardFacts>& mirror = tables->cards;
    // Packed on the worker that writes them: the window is up, and packing every card of a large library
    // would hold it for a while. Each id goes as a copy of its own, in case it is a view of the library's
    // blocks and the library goes first.
    struct Entry {
        qint64 place;
        quint64 print;
        CardFacts facts;
    };
    std::vector<Entry> entries;
    entries.reserve(size_t(places.size()));
    for (qsizetype i = 0; i < mirror.list().size() && entries.size() < size_t(places.size()); ++i)
        if (const auto place = places.constFind(mirror.printAt(i)); place != places.cend()) {
            entries.push_back({*place, mirror.printAt(i), mirror.list()[i]});
            QString& id = entries.back().facts.id;
            id = QString(id.constData(), id.size());
        }
    startOnPool([store = db, entries = std::move(entries), held = c.cardsCached] {
        QList<Store::CachedRecord> records;
        records.reserve(qsizetype(entries.size()));
        for (const Entry& entry : entries)
            records.append({entry.place, entry.print, RowPack::pack(entry.facts)});
        store->cacheRecords(Store::RowTable::cards, records, held);
    });
}
