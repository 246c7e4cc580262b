// The first reading of the library: notes are decoded on workers meanwhile, and the cards' facts come from
// the store's cache of decoded records, so that a start decodes only the card rows that changed since; the
// rows it did decode go into that cache once the window is up.
#include "LibraryPool.h"
#include "LibraryState.h"
#include "RowPack.h"

#include <algorithm>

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
    QList<Store::CachedRecord> records;
    for (qsizetype i = 0; i < mirror.list().size() && !places.isEmpty(); ++i)
        if (const auto place = places.constFind(mirror.printAt(i)); place != places.cend())
            records.append({*place, mirror.printAt(i), RowPack::pack(mirror.list()[i])});
    startOnPool([store = db, records = std::move(records), held = c.cardsCached] {
        store->cacheRecords(Store::RowTable::cards, records, held);
    });
}
