#include "DeckRead.h"

#include "Fold.h"
#include "LibraryMirror.h"

#include <QHash>

#include <algorithm>
#include <deque>

namespace {
// Rows handed to the workers at a time, while SQLite reads the next ones.
constexpr size_t batchRows = 1024;
// A deck's rows read at once in this many slices at most, of this many rows at least.
constexpr size_t slicesAtMost = 4;
constexpr size_t rowsPerSlice = 2048;

// Rows copied one after another into one buffer, and where each row's card goes.
struct Batch {
    QByteArray bytes;
    std::vector<std::pair<qsizetype, qsizetype>> rows; // from and size in bytes
    std::vector<qsizetype> slots;
    std::vector<std::optional<Flashcard>> cards;
    std::vector<DeckTexts> texts;
};

DeckTexts folded(const Flashcard& card) {
    return {card.front, card.back, true, Fold::text(card.front), Fold::text(card.back)};
}

// Reads the rows of the deck whose prints are wanted, handing them to the workers batch by batch; decoded
// (and folded, when asked) by the time it returns. Each row goes to the slot its print names.
std::deque<Batch> readBatches(const Store& store, const QString& deckId, QHash<quint64, qsizetype> wanted,
                              bool fold) {
    std::deque<Batch> batches;
    std::vector<Spread> working;
    const auto hand = [&] {
        Batch& batch = batches.back();
        batch.cards.resize(batch.rows.size());
        if (fold) batch.texts.resize(batch.rows.size());
        working.emplace_back(batch.rows.size(), [&batch, fold](size_t i) {
            const auto [from, size] = batch.rows[i];
            batch.cards[i] = MirrorRows::decode<Flashcard>(QByteArrayView(batch.bytes).sliced(from, size));
            if (fold && batch.cards[i]) batch.texts[i] = folded(*batch.cards[i]);
        });
    };
    store.deckCardRows(deckId, [&](QByteArrayView row) {
        const auto found = wanted.find(MirrorRows::print(row));
        if (found == wanted.end()) return; // not asked for, or a second row of that text
        if (batches.empty() || batches.back().rows.size() == batchRows) {
            if (!batches.empty()) hand();
            Batch& batch = batches.emplace_back();
            batch.bytes.reserve(qsizetype(batchRows) * (row.size() + row.size() / 2));
            batch.rows.reserve(batchRows);
            batch.slots.reserve(batchRows);
        }
        Batch& batch = batches.back();
        batch.rows.emplace_back(batch.bytes.size(), row.size());
        batch.bytes.append(row);
        batch.slots.push_back(*found);
        wanted.erase(found);
    });
    if (!batches.empty()) hand();
    for (Spread& spread : working)
        spread.finish();
    return batches;
}
} // namespace

std::vector<std::pair<quint64, Flashcard>> readDeckRows(const Store& store, const QString& deckId,
                                                        const std::vector<quint64>& prints) {
    QHash<quint64, qsizetype> wanted;
    wanted.reserve(qsizetype(prints.size()));
    for (size_t i = 0; i < prints.size(); ++i)
        wanted.insert(prints[i], qsizetype(i));
    std::vector<std::pair<quint64, Flashcard>> cards;
    cards.reserve(prints.size());
    for (Batch& batch : readBatches(store, deckId, std::move(wanted), false))
        for (size_t i = 0; i < batch.cards.size(); ++i)
            if (batch.cards[i])
                cards.emplace_back(prints[size_t(batch.slots[i])], std::move(*batch.cards[i]));
    return cards;
}

bool listedBefore(const Flashcard& a, const Flashcard& b) {
    if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
    return a.id < b.id;
}

void DeckRead::run(const std::function<void()>& told) {
    // Sized here, not where it was asked for: a large deck's records are many pages to touch.
    cards.resize(prints.size());
    texts.resize(prints.size());
    for (auto& [slot, card] : held)
        cards[slot] = std::move(card);
    QHash<quint64, qsizetype> wanted;
    wanted.reserve(qsizetype(prints.size()));
    for (size_t i = 0; i < prints.size(); ++i)
        if (!cards[i]) wanted.insert(prints[i], qsizetype(i));

    // Slices of the deck's rows read at once, each on a connection of its own and decoded as it is read. A
    // row's print names one slot: rows of one text would be one id twice.
    const std::vector<qint64> places =
        wanted.isEmpty() ? std::vector<qint64>() : store->deckCardPlaces(deckId);
    const size_t slices = std::clamp<size_t>(places.size() / rowsPerSlice, 1, slicesAtMost);
    std::vector<std::vector<size_t>> found(slices);
    if (!places.empty()) {
        Spread(
            slices,
            [&](size_t k) {
                const size_t first = k * places.size() / slices;
                const size_t end = (k + 1) * places.size() / slices;
                found[k].reserve(end - first);
                store->deckCardRowsApart(deckId, places[first], places[end - 1], [&](QByteArrayView row) {
                    const auto slot = wanted.constFind(MirrorRows::print(row));
                    if (slot == wanted.cend()) return; // not asked for
                    std::optional<Flashcard>& card = cards[size_t(*slot)];
                    card = MirrorRows::decode<Flashcard>(row);
                    if (!card) return;
                    texts[size_t(*slot)] = folded(*card);
                    found[k].push_back(size_t(*slot));
                });
            },
            Spread::EachApart{})
            .finish();
    }
    for (const std::vector<size_t>& slice : found)
        decoded.insert(decoded.end(), slice.begin(), slice.end());
    // The order was told from what the library knew of each row; a card that stands in for a row changed
    // since may not be in it, and is then ordered where the cards are listed.
    whole = std::all_of(cards.cbegin(), cards.cend(), [](const auto& card) { return card.has_value(); }) &&
            std::adjacent_find(cards.cbegin(), cards.cend(), [](const auto& a, const auto& b) {
                return listedBefore(*b, *a);
            }) == cards.cend();
    if (whole) {
        for (const auto& [slot, card] : held)
            texts[slot] = folded(*cards[slot]);
        ordered.reserve(qsizetype(cards.size()));
        for (const auto& card : cards)
            ordered.append(*card);
        listed.resize(ordered.size());
        for (size_t i = 0; i < listedAt.size(); ++i)
            listed[listedAt[i]] = ordered[qsizetype(i)];
    }
    if (told) told();
    done.count_down();
}
