/*
 * Turns texts into sorted gram postings and answers queries from them. The builder's add notes
 * each distinct gram of a text as an index into a pending list, text after text, and counts the
 * texts per gram. Finish, called after the last add, sorts the grams, assigns each its room as a
 * list of places or a bit set, and replays the notes to fill it. The finished block finds a
 * query's grams by binary search and intersects their postings. Building and searching share one
 * gram encoding, so they must change together.
 */
#include "GramIndex.h"

#include <algorithm>
#include <numeric>

namespace GramIndex {

namespace {
// A gram as one number: its length above its bytes, first byte lowest.
constexpr quint32 gram1(quint8 a) {
    return 1u << 24 | a;
}
// The bytes "ab" give 0x02006261. With the length on top, a byte alone never equals that byte
// followed by a zero byte.
constexpr quint32 gram2(quint8 a, quint8 b) {
    return 2u << 24 | a | quint32(b) << 8;
}
constexpr quint32 gram3(quint8 a, quint8 b, quint8 c) {
    return 3u << 24 | a | quint32(b) << 8 | quint32(c) << 16;
}

// Takes one to three bytes: an empty view would be read past its end, and a longer one counts only
// by its first three. candidates() answers the empty query before coming here and slices longer
// ones.
quint32 gramOf(QByteArrayView bytes) {
    const auto* b = reinterpret_cast<const quint8*>(bytes.data());
    switch (bytes.size()) {
    case 1:
        return gram1(b[0]);
    case 2:
        return gram2(b[0], b[1]);
    default:
        return gram3(b[0], b[1], b[2]);
    }
}

// A power of two, which doubling preserves, so that size - 1 works as the probe mask.
constexpr size_t firstTripleSlots = size_t(1) << 15;

size_t tripleSlot(quint32 gram, size_t mask) {
    return size_t((gram * 0x9E3779B1u) >> 7) & mask;
}
} // namespace

bool Places::none() const {
    return std::all_of(words.begin(), words.end(), [](quint64 w) { return w == 0; });
}

int Places::count() const {
    int n = 0;
    for (quint64 w : words)
        n += __builtin_popcountll(w);
    return n;
}

// A count of 70 fills word 0 and sets the low 6 bits of word 1. Full words are a case apart
// because shifting a 64-bit value by 64 is undefined.
Places Places::first(int count) {
    Places out;
    for (size_t w = 0; w < out.words.size() && count > 0; ++w, count -= 64)
        out.words[w] = count >= 64 ? ~quint64(0) : (quint64(1) << count) - 1;
    return out;
}

Places& Places::operator&=(const Places& other) {
    for (size_t w = 0; w < words.size(); ++w)
        words[w] &= other.words[w];
    return *this;
}

Places& Places::remove(const Places& other) {
    for (size_t w = 0; w < words.size(); ++w)
        words[w] &= ~other.words[w];
    return *this;
}

// Relies on finish() having sorted the entries by gram.
const Block::Entry* Block::find(quint32 gram) const {
    const auto at = std::lower_bound(entries.begin(), entries.end(), gram,
                                     [](const Entry& entry, quint32 g) { return entry.gram < g; });
    return at != entries.end() && at->gram == gram ? &*at : nullptr;
}

Places Block::placesOf(const Entry& entry) const {
    if (entry.size > sparseMost) return dense[entry.at];
    Places out;
    for (quint32 k = 0; k < entry.size; ++k)
        out.set(places[entry.at + k]);
    return out;
}

Places Block::candidates(QByteArrayView query) const {
    if (query.isEmpty()) return Places::first(count);
    if (exact(query)) {
        const Entry* entry = find(gramOf(query));
        return entry ? placesOf(*entry) : Places{};
    }
    // Every three-byte gram of the query, the rarest first: the first few usually leave nothing or little.
    std::vector<const Entry*> grams;
    // The query has at least four bytes here, so the subtraction cannot wrap: "abcd" has the two
    // grams "abc" and "bcd".
    grams.reserve(size_t(query.size()) - 2);
    for (qsizetype i = 0; i + 3 <= query.size(); ++i) {
        const Entry* entry = find(gramOf(query.sliced(i, 3)));
        // A gram with no entry is in no text of the block, so the query is in none either.
        if (!entry) return {};
        grams.push_back(entry);
    }
    std::sort(grams.begin(), grams.end(), [](const Entry* a, const Entry* b) { return a->size < b->size; });
    Places out = placesOf(*grams.front());
    for (size_t k = 1; k < grams.size() && !out.none(); ++k)
        out &= placesOf(*grams[k]);
    return out;
}

qsizetype Block::footprint() const {
    return qsizetype(sizeof(Block) + entries.capacity() * sizeof(Entry) +
                     places.capacity() * sizeof(quint16) + dense.capacity() * sizeof(Places));
}

Block::Builder::Builder() : pairEntries(65536, 0), pairLast(65536, 0), triples(firstTripleSlots) {
    pending.reserve(4096);
    noted.reserve(size_t(blockSize) * 256);
    notedStarts.reserve(blockSize + 1);
}

quint32 Block::Builder::newEntry(quint32 gram) {
    pending.push_back({gram});
    return quint32(pending.size() - 1);
}

// Keys are distinct, so rehashing looks only for a free slot and never compares grams.
void Block::Builder::growTriples() {
    // Grown at half full, so that probes stay short.
    std::vector<Triple> grown(triples.size() * 2);
    const size_t mask = grown.size() - 1;
    for (const Triple& t : triples) {
        if (!t.key) continue;
        size_t at = tripleSlot(t.key - 1, mask);
        while (grown[at].key)
            at = (at + 1) & mask;
        grown[at] = t;
    }
    triples = std::move(grown);
}

// Counts and notes the gram once per text, however often it occurs. Places are kept plus one, so
// that the initial 0 means no text yet.
inline void Block::Builder::noteTriple(quint32 gram) {
    const quint32 place = quint32(count) + 1;
    size_t mask = triples.size() - 1;
    size_t at = tripleSlot(gram, mask);
    for (;;) {
        Triple& t = triples[at];
        if (t.key == gram + 1) {
            if (t.last != place) {
                t.last = place;
                ++pending[t.entry].size;
                noted.push_back(t.entry);
            }
            return;
        }
        if (!t.key) break;
        at = (at + 1) & mask;
    }
    // Growing before the insert leaves at least half the slots empty, which is what ends every
    // probe. The 16,385th gram doubles the first table. The slot found above belongs to the old
    // table, so it is looked up again.
    if (2 * (tripleCount + 1) > triples.size()) {
        growTriples();
        mask = triples.size() - 1;
        at = tripleSlot(gram, mask);
        while (triples[at].key)
            at = (at + 1) & mask;
    }
    ++tripleCount;
    const quint32 entry = newEntry(gram);
    triples[at] = {gram + 1, place, entry};
    ++pending[entry].size;
    noted.push_back(entry);
}

void Block::Builder::add(std::initializer_list<QByteArrayView> parts) {
    Q_ASSERT(!full());
    notedStarts.push_back(quint32(noted.size()));
    const quint32 place = quint32(count) + 1;
    std::array<quint64, 4> bytes{};
    pairsOfText.clear();
    for (QByteArrayView part : parts) {
        const auto* b = reinterpret_cast<const quint8*>(part.data());
        const qsizetype size = part.size();
        for (qsizetype i = 0; i < size; ++i) {
            // Byte 97 sets bit 33 of word 1; the loop after the parts turns it back into 97.
            bytes[b[i] >> 6] |= quint64(1) << (b[i] & 63);
            if (i + 1 >= size) break;
            const quint32 pair = quint32(b[i]) | quint32(b[i + 1]) << 8;
            if (pairLast[pair] != place) {
                pairLast[pair] = place;
                pairsOfText.push_back(quint16(pair));
            }
            if (i + 2 < size) noteTriple(gram3(b[i], b[i + 1], b[i + 2]));
        }
    }
    // Bytes and pairs once each, from what the text holds.
    for (size_t w = 0; w < bytes.size(); ++w)
        for (quint64 bits = bytes[w]; bits; bits &= bits - 1) {
            const size_t byte = w * 64 + size_t(__builtin_ctzll(bits));
            quint32& entry = byteEntries[byte];
            // The reference stays valid across newEntry(), which grows only the pending list.
            if (!entry) entry = newEntry(gram1(quint8(byte))) + 1;
            ++pending[entry - 1].size;
            noted.push_back(entry - 1);
        }
    for (quint16 pair : pairsOfText) {
        quint32& entry = pairEntries[pair];
        if (!entry) entry = newEntry(gram2(quint8(pair & 0xFF), quint8(pair >> 8))) + 1;
        ++pending[entry - 1].size;
        noted.push_back(entry - 1);
    }
    ++count;
}

Block Block::Builder::finish() {
    // Closes the last text's run, so each place can read its end from the next start.
    notedStarts.push_back(quint32(noted.size()));
    Block block;
    block.count = count;
    std::vector<quint32> order(pending.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](quint32 a, quint32 b) { return pending[a].gram < pending[b].gram; });
    // Where each pending gram's postings go.
    std::vector<quint32> at(pending.size());
    block.entries.reserve(order.size());
    quint32 sparse = 0;
    quint32 denseCount = 0;
    for (quint32 index : order) {
        const Pending& p = pending[index];
        const bool isDense = p.size > sparseMost;
        // Sizes 2, 100 and 3 in gram order get list offset 0, bit set 0 and list offset 2.
        at[index] = isDense ? denseCount++ : sparse;
        if (!isDense) sparse += p.size;
        block.entries.push_back({p.gram, at[index], p.size});
    }
    block.places.resize(sparse);
    block.dense.resize(denseCount);
    // Texts in order, so each list of places comes out sorted.
    for (int place = 0; place < count; ++place)
        for (quint32 k = notedStarts[size_t(place)]; k < notedStarts[size_t(place) + 1]; ++k) {
            const quint32 index = noted[k];
            // Must be the same test as the one that assigned the room, since the two kinds of
            // index point into different arrays. For a list, the index moves on with each place;
            // the entry already holds its own copy of the start.
            if (pending[index].size > sparseMost)
                block.dense[at[index]].set(place);
            else
                block.places[at[index]++] = quint16(place);
        }
    return block;
}

} // namespace GramIndex
