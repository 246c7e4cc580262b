#pragma once
// An index of folded texts by the byte grams they hold: every run of one, two and three bytes. A search reads
// the postings of its query's grams instead of every text. A query of three bytes or fewer is a gram itself,
// so its postings are exactly the texts that hold it; a longer query is in no text that lacks one of its
// three-byte grams, and the texts that hold them all still have to be read. Texts and queries are bytes in
// which a byte match is a character match (LibrarySearch::bytes).
//
// The index comes in blocks of up to 1,024 texts, each built whole (on a worker) and never changed after:
// whoever keeps the blocks marks the texts that changed since as gone, and searches those itself. Pure; a
// block is safe to read from any thread.

#include <QByteArrayView>
#include <QtGlobal>

#include <array>
#include <initializer_list>
#include <vector>

namespace GramIndex {
inline constexpr int blockSize = 1024;

// One bit per place of a block.
struct Places {
    std::array<quint64, blockSize / 64> words{};

    bool test(int place) const { return words[size_t(place) >> 6] >> (place & 63) & 1; }
    void set(int place) { words[size_t(place) >> 6] |= quint64(1) << (place & 63); }
    bool none() const;
    int count() const;
    // The first `count` places.
    static Places first(int count);
    Places& operator&=(const Places& other);
    // Clears the places set in `other`.
    Places& remove(const Places& other);
    // Calls each(place) for every place set, in order.
    template <typename Each> void forEach(Each&& each) const {
        for (size_t w = 0; w < words.size(); ++w)
            for (quint64 bits = words[w]; bits; bits &= bits - 1)
                each(int(w * 64) + __builtin_ctzll(bits));
    }
};

// Whether the postings of a query are exactly the texts that hold it.
inline bool exact(QByteArrayView query) {
    return query.size() <= 3;
}

class Block {
public:
    class Builder;

    // The texts that may hold the query: every one that does, and for an exact query no other. An empty
    // query is in every text.
    Places candidates(QByteArrayView query) const;
    int size() const { return count; }
    // Bytes it holds.
    qsizetype footprint() const;

private:
    // A gram's postings: `size` places from `at` in `places`, or, above sparseMost, the bits `dense[at]`.
    struct Entry {
        quint32 gram;
        quint32 at;
        quint32 size;
    };
    static constexpr quint32 sparseMost = blockSize / 16; // where a list of places outgrows the bits
    const Entry* find(quint32 gram) const;
    Places placesOf(const Entry& entry) const;

    std::vector<Entry> entries; // by gram
    std::vector<quint16> places;
    std::vector<Places> dense;
    int count = 0;
};

class Block::Builder {
public:
    Builder();
    // The next text, at the place that counts the texts added before it. A text may come in parts (a title
    // and a body): no gram spans two.
    void add(std::initializer_list<QByteArrayView> parts);
    int size() const { return count; }
    bool full() const { return count >= blockSize; }
    Block finish();

private:
    quint32 newEntry(quint32 gram);
    void noteTriple(quint32 gram);
    void growTriples();

    struct Pending {
        quint32 gram;
        quint32 size = 0;
    };
    // A three-byte gram met in this block: its gram + 1 (0 for an empty slot), the last text it was noted
    // for, plus one, and its pending index.
    struct Triple {
        quint32 key = 0;
        quint32 last = 0;
        quint32 entry = 0;
    };
    std::vector<Pending> pending;
    std::vector<quint32> pairEntries;       // by the pair's bytes: pending index + 1, or 0
    std::vector<quint32> pairLast;          // by the pair's bytes: the last text it was noted for, plus one
    std::vector<quint16> pairsOfText;       // the pairs of the text being added
    std::array<quint32, 256> byteEntries{}; // pending index + 1, or 0
    std::vector<Triple> triples;
    size_t tripleCount = 0;
    std::vector<quint32> noted;       // the pending index of each text's grams, text after text
    std::vector<quint32> notedStarts; // where each text's run in noted starts
    int count = 0;
};
} // namespace GramIndex
