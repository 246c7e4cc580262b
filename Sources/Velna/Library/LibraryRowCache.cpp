// The first reading of the library: the cards and the notes are read in slices on workers, and the cards'
// facts come from the store's cache of decoded records, so that a start decodes only the card rows that
// changed since; the rows it did decode go into that cache once the window is up.
#include "LibraryPool.h"
#include "LibraryState.h"
#include "RowPack.h"

#include <QTimer>

#include <algorithm>
#include <limits>
#include <new>
#include <thread>
#include <vector>

namespace {
// A card slice as a worker read it, with what the cache gave and where the rows it did not give sit.
struct CardSlice {
    RowPack::TextBlocks ids; // first: the ids of the records read are views of it
    Mirror<CardFacts>::Slice read;
    RowPack::TextPool pool;
    std::vector<std::pair<quint64, qint64>> misses; // print and place of each row decoded
    std::vector<qsizetype> gaps; // places in the reading's room that no readable row of the slice holds
    qsizetype cached = 0;
    bool ok = false;
};

// Gives every place of a slice's range [from, to] a record in a room whose first place is `first`: a row read
// at its place takes it (`at`), and every place no readable row came to is given an empty record, a gap.
// Rows come by place, within the range; any other order is not read here.
template <typename T> class Places {
public:
    Places(T* room, qint64 first, qint64 from, qint64 to, std::vector<qsizetype>& gaps)
        : room(room), first(first), next(from), to(to), gaps(gaps) {}
    // Where the record of a row read at `place` goes; null once rows came out of order.
    T* at(qint64 place) {
        if (place < next || place > to) inOrder = false;
        if (!inOrder) return nullptr;
        fillTo(place);
        ++next;
        return room + (place - first);
    }
    void gap(T* at) {
        new (at) T();
        gaps.push_back(qsizetype(at - room));
    }
    // Whether every row came in order; every place of the range holds a record either way.
    bool finish() {
        fillTo(to + 1);
        return inOrder;
    }

private:
    void fillTo(qint64 end) {
        for (; next < end; ++next)
            gap(room + (next - first));
    }
    T* const room;
    const qint64 first;
    qint64 next; // the next place to be given a record
    const qint64 to;
    std::vector<qsizetype>& gaps;
    bool inOrder = true;
};

struct NoteSlice {
    Mirror<Note>::Slice read;
    std::vector<qsizetype> gaps; // as a card slice's
    bool ok = false;
};

// A note's shorter texts come out of the reader in shared blocks sized for the rest of the row, which a kept
// note would hold half empty: each is given room of its own, and the blocks go with the row.
void ownTexts(Note& note) {
    const auto own = [](QString& text) {
        if (!text.isEmpty()) text = QString(text.constData(), text.size());
    };
    own(note.id);
    if (note.folderId) own(*note.folderId);
    own(note.title);
    own(note.rank);
    own(note.preview);
}

template <typename Record>
void decodeInto(typename Mirror<Record>::Slice& slice, QByteArrayView row, quint64 print) {
    if (std::optional<Record> record = MirrorRows::decode<Record>(row)) {
        slice.records.append(std::move(*record));
        slice.prints.push_back(print);
        slice.decoded.push_back(print);
    } else {
        slice.unreadable.insert(print);
    }
}

// The places first..last cut into ranges of about rowsEach places, at most `most` of them, each {from, to}.
// Places may be any 64-bit numbers, so the span is measured wider than that.
std::vector<std::pair<qint64, qint64>> ranges(std::optional<std::pair<qint64, qint64>> span, qint64 rowsEach,
                                              qint64 most) {
    if (!span) return {};
    const __int128 width = __int128(span->second) - span->first + 1;
    const qint64 parts = qint64(std::clamp<__int128>(width / rowsEach, 1, std::max<qint64>(most, 1)));
    std::vector<std::pair<qint64, qint64>> cut;
    for (qint64 i = 0; i < parts; ++i)
        cut.emplace_back(qint64(span->first + width * i / parts),
                         qint64(span->first + width * (i + 1) / parts - 1));
    return cut;
}
} // namespace

// The cards and the notes are read in slices by place, each slice on a read-only connection of its own on a
// worker, which also takes its cards' facts from the cache or decodes them. The store is held still until the
// library has its notes, so that every slice begun meanwhile sees the rows the store has.
class Library::FirstReading {
public:
    explicit FirstReading(std::shared_ptr<Store> from)
        : store(std::move(from)), still(store->holdStill()),
          cardSpan(store->placeSpan(Store::RowTable::cards)),
          noteSpan(store->placeSpan(Store::RowTable::notes)), cardRanges(ranges(cardSpan, 2048, most())),
          noteRanges(ranges(noteSpan, 512, most())), cards(cardRanges.size()), notes(noteRanges.size()),
          roomFor(cardSpan ? qint64(std::min<__int128>(__int128(cardSpan->second) - cardSpan->first + 1,
                                                       std::numeric_limits<qint64>::max()))
                           : 0),
          roomBlock(roomFor > 0 && roomFor <= (1 << 20) ? roomOf(roomFor) : QPair<Room*, CardFacts*>()),
          roomAt(roomBlock.first ? roomBlock.second : nullptr), dueRoom(roomAt ? size_t(roomFor) : 0),
          placeRoom(roomAt ? size_t(roomFor) : 0),
          noteRoomFor(noteSpan ? qint64(std::min<__int128>(__int128(noteSpan->second) - noteSpan->first + 1,
                                                           std::numeric_limits<qint64>::max()))
                               : 0),
          noteRoomBlock(noteRoomFor > 0 && noteRoomFor <= (1 << 18)
                            ? NoteRoom::allocate(qsizetype(noteRoomFor))
                            : QPair<NoteRoom*, Note*>()),
          noteRoomAt(noteRoomBlock.first ? noteRoomBlock.second : nullptr),
          noteReading(
              notes.size(), [this](size_t item) { readNotes(item); }, Spread::OnWorkers{}),
          cardReading(
              cards.size(), [this](size_t item) { readCards(item); }, Spread::OnWorkers{}),
          seenDay(startOfLocalDay(nowMs())),
          counting([this] { seenRead = seen.count(*store, seenDay, true); }) {}

    ~FirstReading() {
        finishNotes();
        finishCards();
    }

    // Today's count, as the store holds still; nothing when it could not be read apart.
    std::optional<Caches::Seen> takeSeen() {
        if (counting.joinable()) counting.join();
        if (!seenRead) return std::nullopt;
        seenRead = false;
        return std::move(seen);
    }

    // Wait for their slices; then those slices are the reading's own.
    void finishNotes() {
        noteReading.finish();
        if (noteRoomBlock.first)
            noteRoom = QList<Note>(QArrayDataPointer<Note>(std::exchange(noteRoomBlock, {}), noteRoomFor));
    }
    void finishCards() {
        cardReading.finish();
        // Every place of the room now holds a record the workers made: the list takes them as its own.
        if (roomBlock.first)
            cardRoom = QList<CardFacts>(QArrayDataPointer<CardFacts>(std::exchange(roomBlock, {}), roomFor));
    }

    const std::shared_ptr<Store> store;
    Store::Held still;
    bool cardsLater = true; // the cards are taken after the library is made
    const std::optional<std::pair<qint64, qint64>> cardSpan;
    const std::optional<std::pair<qint64, qint64>> noteSpan;
    const std::vector<std::pair<qint64, qint64>> cardRanges;
    const std::vector<std::pair<qint64, qint64>> noteRanges;
    std::vector<CardSlice> cards;
    std::vector<NoteSlice> notes;
    // The list the cards' facts end in: room for a record at every place of the span, where each slice's
    // worker makes its records, so that they are made once, in parallel, and never copied. Not for a span
    // far wider than a table of cards can be: then each slice keeps its own records.
    const qint64 roomFor;
    using Room = QTypedArrayData<CardFacts>;
    QPair<Room*, CardFacts*> roomBlock; // until the workers are done: then the list's
    CardFacts* const roomAt;
    QList<CardFacts> cardRoom;
    // Each place's schedule, filed by the workers beside its record, and the place itself: where every
    // card is live, they are the live cards' lists whole, made in parallel rather than by the first count.
    LargePageVector<LiveDue> dueRoom;
    LargePageVector<qint32> placeRoom;
    // The same for the notes: the list they end in is made by the workers, not copied together from the
    // slices on the caller's thread, a note at a time into fresh memory. A note is larger than a card's
    // facts, and every place is given one: not for a span much wider than a large library's notes.
    const qint64 noteRoomFor;
    using NoteRoom = QTypedArrayData<Note>;
    QPair<NoteRoom*, Note*> noteRoomBlock; // until the workers are done: then the list's
    Note* const noteRoomAt;
    QList<Note> noteRoom;

private:
    // The room's memory is first touched by the workers, one small page at a time unless asked otherwise.
    static QPair<Room*, CardFacts*> roomOf(qint64 count) {
        const auto block = Room::allocate(qsizetype(count));
        if (block.second) preferLargePages(block.second, size_t(count) * sizeof(CardFacts));
        return block;
    }

    // A slice reads a couple of thousand cards or some hundreds of notes at least: below that, a connection
    // of its own costs more than it gives. The two tables' slices together are about as many as the workers.
    static qint64 most() { return qint64(std::max(1, QThreadPool::globalInstance()->maxThreadCount() / 2)); }

    // What a slice allocates on its worker's heap for each place, about: a note's texts and search text, a
    // card's ids (its facts are in the room).
    static constexpr size_t noteBytes = 3072;
    static constexpr size_t cardBytes = 64;
    static size_t heapFor(qint64 from, qint64 to, size_t each) {
        return size_t(std::min<__int128>(__int128(to) - from + 1, 1 << 20)) * each;
    }

    // The record the cache holds for a row, while it is still the row's (counted as taken from the cache).
    static std::optional<CardFacts> cachedFacts(CardSlice& slice, quint64 print, quint64 cachedPrint,
                                                QByteArrayView record) {
        if (cachedPrint != print || record.isEmpty()) return std::nullopt;
        std::optional<CardFacts> facts = RowPack::unpack<CardFacts>(record, slice.pool, slice.ids);
        if (facts) ++slice.cached;
        return facts;
    }

    void readCards(size_t i) {
        CardSlice& slice = cards[i];
        const auto [from, to] = cardRanges[i];
        growThreadHeap(heapFor(from, to, cardBytes));
        if (roomAt) {
            readCardsInPlace(slice, from, to);
            return;
        }
        // Room for a slice of places every one of which holds a row, within reason.
        const qsizetype room = qsizetype(std::min<__int128>(__int128(to) - from + 1, 1 << 18));
        slice.read.records.reserve(room);
        slice.read.prints.reserve(size_t(room));
        slice.ok = store->sliceRows(
            Store::RowTable::cards, from, to, true,
            [&](qint64 place, QByteArrayView row, quint64 cachedPrint, QByteArrayView record) {
                const quint64 print = MirrorRows::print(row);
                if (std::optional<CardFacts> facts = cachedFacts(slice, print, cachedPrint, record)) {
                    slice.read.records.append(std::move(*facts));
                    slice.read.prints.push_back(print);
                    return;
                }
                slice.misses.emplace_back(print, place);
                decodeInto<CardFacts>(slice.read, row, print);
            });
    }

    // The slice's records made straight at their places in the room; every place of the slice's range is
    // given a record, an empty one where no readable row is (a gap), whatever the reading met.
    void readCardsInPlace(CardSlice& slice, qint64 from, qint64 to) {
        const qint64 first = cardSpan->first;
        for (qint64 place = from; place <= to; ++place)
            placeRoom[size_t(place - first)] = qint32(place - first);
        Places<CardFacts> places(roomAt, first, from, to, slice.gaps);
        const qsizetype room = qsizetype(std::min<__int128>(__int128(to) - from + 1, 1 << 18));
        slice.read.prints.reserve(size_t(room));
        slice.ok = store->sliceRows(
            Store::RowTable::cards, from, to, true,
            [&](qint64 place, QByteArrayView row, quint64 cachedPrint, QByteArrayView record) {
                CardFacts* const at = places.at(place);
                if (!at) return;
                const quint64 print = MirrorRows::print(row);
                if (std::optional<CardFacts> facts = cachedFacts(slice, print, cachedPrint, record)) {
                    new (at) CardFacts(std::move(*facts));
                    dueRoom[size_t(place - first)] = LiveDue::filed(*at);
                    slice.read.prints.push_back(print);
                    return;
                }
                slice.misses.emplace_back(print, place);
                if (std::optional<CardFacts> facts = MirrorRows::decode<CardFacts>(row)) {
                    new (at) CardFacts(std::move(*facts));
                    dueRoom[size_t(place - first)] = LiveDue::filed(*at);
                    slice.read.prints.push_back(print);
                    slice.read.decoded.push_back(print);
                } else {
                    places.gap(at);
                    slice.read.unreadable.insert(print);
                }
            });
        slice.ok = places.finish() && slice.ok;
    }

    void readNotes(size_t i) {
        NoteSlice& slice = notes[i];
        const auto& range = noteRanges[i];
        growThreadHeap(heapFor(range.first, range.second, noteBytes));
        if (noteRoomAt) {
            readNotesInPlace(slice, range.first, range.second);
            return;
        }
        const qsizetype room =
            qsizetype(std::min<__int128>(__int128(range.second) - range.first + 1, 1 << 16));
        slice.read.records.reserve(room);
        slice.read.prints.reserve(size_t(room));
        slice.ok = store->sliceRows(Store::RowTable::notes, range.first, range.second, false,
                                    [&](qint64, QByteArrayView row, quint64, QByteArrayView) {
                                        const qsizetype before = slice.read.records.size();
                                        decodeInto<Note>(slice.read, row, MirrorRows::print(row));
                                        if (slice.read.records.size() > before)
                                            ownTexts(slice.read.records.last());
                                    });
    }

    // As readCardsInPlace: every place of the range is given a note, an empty one at a gap.
    void readNotesInPlace(NoteSlice& slice, qint64 from, qint64 to) {
        Places<Note> places(noteRoomAt, noteSpan->first, from, to, slice.gaps);
        slice.read.prints.reserve(size_t(std::min<__int128>(__int128(to) - from + 1, 1 << 16)));
        slice.ok = store->sliceRows(Store::RowTable::notes, from, to, false,
                                    [&](qint64 place, QByteArrayView row, quint64, QByteArrayView) {
                                        Note* const at = places.at(place);
                                        if (!at) return;
                                        const quint64 print = MirrorRows::print(row);
                                        if (std::optional<Note> note = MirrorRows::decode<Note>(row)) {
                                            ownTexts(*note);
                                            new (at) Note(std::move(*note));
                                            slice.read.prints.push_back(print);
                                            slice.read.decoded.push_back(print);
                                        } else {
                                            places.gap(at);
                                            slice.read.unreadable.insert(print);
                                        }
                                    });
        slice.ok = places.finish() && slice.ok;
    }

    // Last: they end (waiting for the workers) before what the workers write to goes. Every slice goes to a
    // worker, as the caller has work of its own meanwhile: the notes first, as the library needs them first;
    // then the cards, which the caller waits for only once it has built much of what it shows.
    Spread noteReading;
    Spread cardReading;
    // Today's new cards answered, counted on a thread of its own meanwhile: the pool's workers are all
    // reading slices, and the caller has work of its own before it needs the count.
    const double seenDay;
    Caches::Seen seen;
    bool seenRead = false;
    std::jthread counting;
};

Library::Reading Library::beginFirstReading(std::shared_ptr<Store> store) {
    return Reading(new FirstReading(std::move(store)));
}

void Library::EndReading::operator()(FirstReading* reading) const {
    delete reading;
}

Library::Library(std::shared_ptr<Store> store, QObject* parent)
    : Library(
          [&store] {
              Reading reading = beginFirstReading(std::move(store));
              reading->cardsLater = false;
              return reading;
          }(),
          parent) {}

Library::Library(Reading reading, QObject* parent)
    : QObject(parent), db(reading->store), tables(std::make_unique<Tables>()),
      caches(std::make_unique<Caches>()) {
    announce(readTablesFirst(*reading), false);
    Tables& t = *tables;
    const bool later = reading->cardsLater;
    t.firstReading = std::move(reading);
    t.takeFirstCards = [this] {
        Tables& t = *tables;
        Caches& c = *caches;
        const Reading reading = std::move(t.firstReading);
        reading->finishCards();
        const bool cardsRead = reading->cardSpan && std::all_of(reading->cards.begin(), reading->cards.end(),
                                                                [](const CardSlice& s) { return s.ok; });
        if (cardsRead) {
            std::vector<Mirror<CardFacts>::Slice> slices;
            slices.reserve(reading->cards.size());
            for (CardSlice& slice : reading->cards) {
                t.cardIds.adopt(std::move(slice.ids));
                for (const auto& [print, place] : slice.misses)
                    c.cardPlaces.insert(print, place);
                c.cardsCached += slice.cached;
                slices.push_back(std::move(slice.read));
            }
            if (reading->roomAt) {
                std::vector<qsizetype> gaps;
                for (const CardSlice& slice : reading->cards)
                    gaps.insert(gaps.end(), slice.gaps.begin(), slice.gaps.end());
                // Where no place was a gap, the schedules are aligned with the facts.
                if (t.cardRows.takeFirstReading(std::move(slices), std::move(reading->cardRoom), gaps) &&
                    gaps.empty()) {
                    c.firstDues = std::move(reading->dueRoom);
                    c.firstPlaces = std::move(reading->placeRoom);
                    c.firstDuesGen = t.cardRows.generation();
                }
            } else {
                t.cardRows.takeFirstReading(std::move(slices));
            }
        } else {
            readCardsHere();
        }
    };
    if (!later) {
        t.cards();
        return;
    }
    // The card slices go on reading while the caller builds what it shows, until a question needs the cards
    // (or the event loop turns). Other threads may write meanwhile: whatever they write they name to
    // refresh(), which reads those rows again once the cards are taken.
    t.firstReading->still.unlock();
    QTimer::singleShot(0, this, [this] { tables->cards(); });
}

unsigned Library::readTablesFirst(FirstReading& reading) {
    Tables& t = *tables;
    Caches& c = *caches;
    c.cardPlaces = {};
    c.cardsCached = 0;
    c.rowCacheDue = true;
    // Meanwhile the small tables, on the store's own connection; then today's count, read apart meanwhile.
    unsigned changed = readTables(foldersBit | decksBit | reviewsBit);
    if (std::optional<Caches::Seen> seen = reading.takeSeen())
        c.seen = std::move(*seen);
    else
        countToday(startOfLocalDay(nowMs()));
    reading.finishNotes();
    const bool notesRead = reading.noteSpan && std::all_of(reading.notes.begin(), reading.notes.end(),
                                                           [](const NoteSlice& s) { return s.ok; });
    if (notesRead) {
        std::vector<Mirror<Note>::Slice> slices;
        slices.reserve(reading.notes.size());
        std::vector<qsizetype> gaps;
        for (NoteSlice& slice : reading.notes) {
            slices.push_back(std::move(slice.read));
            gaps.insert(gaps.end(), slice.gaps.begin(), slice.gaps.end());
        }
        const bool took = reading.noteRoomAt
                              ? t.notes.takeFirstReading(std::move(slices), std::move(reading.noteRoom), gaps)
                              : t.notes.takeFirstReading(std::move(slices));
        if (took) changed |= notesBit;
    } else if (t.notes.readAll(mirrorSource(*db, Store::RowTable::notes))) {
        changed |= notesBit;
    }
    return changed;
}

// The cards read on the store's own connection, the cache checked row by row: for a table without rows, or
// when a slice could not be read on a connection of its own.
bool Library::readCardsHere() {
    Tables& t = *tables;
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
    t.cardRows.expect(qsizetype(std::clamp<qint64>(db->lastPlace(Store::RowTable::cards), 0, 1 << 24)));
    return t.cardRows.readAll(source, known);
}

void Library::writeRowCache() {
    Caches& c = *caches;
    if (!c.rowCacheDue) return;
    c.rowCacheDue = false;
    const QHash<quint64, qint64> places = std::exchange(c.cardPlaces, {});
    const Mirror<CardFacts>& mirror = tables->cards();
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
