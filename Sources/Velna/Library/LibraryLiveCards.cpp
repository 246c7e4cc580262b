// The live cards: which card rows count (live, their note not in the trash), packed for the queue, the index
// of every live card by state and time (its learning cards; the rest are counted, and filed once a queue is
// picked), and, once a page asks by deck, the live cards of each deck. Made in one pass over the card rows; a
// write that changes cards in place patches them.
#include "LibraryDrop.h"
#include "LibraryState.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

bool Library::followTrash() const {
    Caches& c = *caches;
    const Mirror<Note>& mirror = tables->notes;
    if (c.trashedGen == mirror.generation()) return false;
    const QList<Note>& all = mirror.list();
    // Notes changed in place or added, none of them in the trash before or now, leave the set as it was: a
    // sync's edit of one note looks at that note alone.
    if (const auto since = mirror.changesSince(c.trashedGen);
        since && c.noteTrashed.size() == size_t(since->appendedFrom)) {
        bool moved = false;
        for (qsizetype i : since->replaced)
            moved = moved || c.noteTrashed[size_t(i)] || all[i].deletedAt;
        for (qsizetype i = since->appendedFrom; i < all.size() && !moved; ++i)
            moved = all[i].deletedAt.has_value();
        if (!moved) {
            c.noteTrashed.resize(size_t(all.size()), 0);
            c.trashedGen = mirror.generation();
            return false;
        }
    }
    c.trashedGen = mirror.generation();
    c.noteTrashed.assign(size_t(all.size()), 0);
    QSet<QString> trashed;
    for (qsizetype i = 0; i < all.size(); ++i)
        if (all[i].deletedAt) {
            trashed.insert(all[i].id);
            c.noteTrashed[size_t(i)] = 1;
        }
    if (trashed == c.trashed) return false;
    c.trashed = std::move(trashed);
    ++c.trashedVersion;
    return true;
}

void Library::prepareLiveCards() const {
    Caches& c = *caches;
    followTrash();
    if (c.cardsGen == tables->cards().generation() && c.cardsTrashedVersion == c.trashedVersion) return;
    c.cardsGen = tables->cards().generation();
    c.cardsTrashedVersion = c.trashedVersion;
    ++c.liveCardsVersion;
    ++c.liveLayoutVersion;
    dropLater(std::exchange(c.liveList, {}));
    dropLater(std::exchange(c.deckCards, {}));
    // The cards by deck are filed when first asked for: the first count needs none of them.
    c.deckOfLive.clear();
    c.cardsOfDeck.clear();
    c.deckPlaces.clear();
    const QList<CardFacts>& all = tables->cards().list();
    const size_t count = size_t(all.size());
    c.live.clear();
    c.liveDue.clear();
    c.livePlace.clear();
    c.livePlaced = false;
    // Written once each, in one pass over the rows, which is mostly waiting for memory: nothing is filled
    // first to be written over.
    const auto reserve = [&] {
        c.live.reserve(count);
        c.liveDue.reserve(count);
    };
    // The index of every deck files its learning cards alone: the review and new cards are only counted.
    DueIndex every;
    every.layout = c.liveLayoutVersion;
    every.filed = false;
    // Into the room of the last lists, whose memory is already the process's.
    if (const auto last = c.dueIndexes.find(Caches::allDecks); last != c.dueIndexes.end()) {
        every.learning = std::move(last->learning);
        every.review = std::move(last->review);
        every.fresh = std::move(last->fresh);
    }
    for (std::vector<DueIndex::Entry>* list : {&every.learning, &every.review, &every.fresh})
        list->clear();
    every.learning.reserve(count);
    // The review cards due by the end of the clock's day are counted on the way: the count asks for them
    // next.
    const double cutoff = std::isnan(c.clockDay.ms) ? -std::numeric_limits<double>::infinity()
                                                    : c.clockDay.start + 86'400'000.0;
    qsizetype fresh = 0;
    qsizetype reviews = 0;
    const auto file = [&](const LiveDue& due, qsizetype at) {
        if (due.state == Schedule::learning || due.state == Schedule::relearning)
            every.learning.push_back({due.time, at});
        else if (due.state == Schedule::review)
            reviews += due.time <= cutoff;
        else
            fresh += due.state == Schedule::newCard;
    };
    // The first time, from the schedules the first reading filed (an eighth of the bytes of the facts to
    // read), when the facts are still those it read and no note is in the trash: then the live cards are the
    // cards not deleted, and when none is, their schedules are those whole.
    LargePageVector<LiveDue> firstDues = std::exchange(c.firstDues, {});
    LargePageVector<qint32> firstPlaces = std::exchange(c.firstPlaces, {});
    if (c.firstDuesGen == c.cardsGen && firstDues.size() == count && firstPlaces.size() == count &&
        c.trashed.isEmpty()) {
        // Filed as if none were deleted, until one is: then again, leaving out those that are.
        size_t i = 0;
        for (; i < count && firstDues[i].state != LiveDue::gone; ++i)
            file(firstDues[i], qsizetype(i));
        if (i == count) {
            // Made by the reading's workers: fresh memory is costly to touch first.
            c.live = std::move(firstPlaces);
            c.liveDue = std::move(firstDues);
        } else {
            reserve();
            every.learning.clear();
            fresh = reviews = 0;
            for (i = 0; i < count; ++i)
                if (firstDues[i].state != LiveDue::gone) {
                    file(firstDues[i], qsizetype(c.live.size()));
                    c.live.push_back(qint32(i));
                    c.liveDue.push_back(firstDues[i]);
                }
        }
    } else {
        reserve();
        for (qsizetype i = 0; i < all.size(); ++i) {
            const CardFacts& card = all[i];
            if (!c.livesOn(card)) continue;
            const auto at = qsizetype(c.live.size());
            c.live.push_back(qint32(i));
            c.liveDue.push_back(LiveDue::of(card));
            file(c.liveDue.back(), at);
        }
    }
    every.freshCount = fresh;
    if (std::isfinite(cutoff)) every.reviewsAsked = {cutoff, reviews, std::nullopt, 0};
    c.dueIndexes[Caches::allDecks] = std::move(every);
}

void Library::fileLiveDecks() const {
    prepareLiveCards();
    Caches& c = *caches;
    if (c.decksFiledLayout == c.liveLayoutVersion) return;
    c.decksFiledLayout = c.liveLayoutVersion;
    c.deckOfLive.clear();
    c.cardsOfDeck.clear();
    c.deckPlaces.clear();
    const QList<CardFacts>& all = tables->cards().list();
    c.deckOfLive.reserve(c.live.size());
    // Cards of one deck mostly share one text for its id: its place is looked up by that text's address
    // first, in a small table where a later address may take an earlier one's slot, and by the id when the
    // address is not there.
    struct Known {
        const QChar* address = nullptr;
        qint32 place = -1;
    };
    std::array<Known, 256> byAddress{};
    const auto deckPlaceOf = [&](const QString& id) {
        Known& known = byAddress[(reinterpret_cast<quintptr>(id.constData()) >> 4) % byAddress.size()];
        if (known.address == id.constData()) return known.place;
        known = {id.constData(), c.deckPlace(id)};
        return known.place;
    };
    const QChar* lastAddress = nullptr; // and the cards of a note, side by side, mostly share one deck
    qint32 lastPlace = -1;
    const auto deckOf = [&](const QString& id) {
        if (id.constData() == lastAddress && lastAddress) return lastPlace;
        lastAddress = id.constData();
        return lastPlace = deckPlaceOf(id);
    };
    for (qsizetype i : c.live) {
        const CardFacts& card = all[i];
        c.deckOfLive.push_back(card.deckId ? deckOf(*card.deckId) : -1);
    }
    // Each deck's list is filled once its length is known: lists grown card by card would copy themselves
    // into fresh memory again and again.
    std::vector<std::vector<qsizetype>> deckLists(size_t(c.deckPlaces.size())); // by the deck's place
    {
        std::vector<size_t> lengths(deckLists.size());
        for (const qint32 deck : c.deckOfLive)
            if (deck >= 0) ++lengths[size_t(deck)];
        for (size_t deck = 0; deck < deckLists.size(); ++deck)
            deckLists[deck].reserve(lengths[deck]);
    }
    for (size_t at = 0; at < c.deckOfLive.size(); ++at)
        if (const qint32 deck = c.deckOfLive[at]; deck >= 0) deckLists[size_t(deck)].push_back(qsizetype(at));
    for (auto deck = c.deckPlaces.cbegin(); deck != c.deckPlaces.cend(); ++deck)
        c.cardsOfDeck.insert(deck.key(), std::move(deckLists[size_t(*deck)]));
}

void Library::patchLiveCards(const QStringList& ids, quint64 cardsBefore) {
    Caches& c = *caches;
    if (c.cardsGen != cardsBefore || c.cardsGen == tables->cards().generation() ||
        c.cardsTrashedVersion != c.trashedVersion)
        return;
    // A save moves no card; a trash that changed moves many.
    if (followTrash()) return;
    const auto since = tables->cards().changesSince(cardsBefore);
    if (!since) return; // cards went or moved
    // Until a page asks by deck, nothing is filed by deck, and a card may change deck in place.
    const bool byDeck = c.decksFiledLayout == c.liveLayoutVersion;
    // A card that goes or changes deck moves others: the live cards are then made again when next asked.
    // Ids here are each carried by one row: the mirror reads a table whose rows share an id whole. The card
    // moves within the indexes of the queues that hold it.
    // What leaves and joins each list of the indexes, moved all at once at the end.
    struct Moves {
        DueIndex* index = nullptr;
        std::vector<DueIndex::Entry> out, in;
    };
    std::unordered_map<std::vector<DueIndex::Entry>*, Moves> moves;
    const auto refile = [&c, &moves](const std::optional<QString>& deck, qsizetype at,
                                     const std::optional<LiveDue>& before, const LiveDue& after) {
        const auto refileIn = [&](const QString& key) {
            const auto found = c.dueIndexes.find(key);
            if (found == c.dueIndexes.end() || found->layout != c.liveLayoutVersion) return;
            DueIndex& index = *found;
            if (std::vector<DueIndex::Entry>* list = before ? index.listOf(before->state) : nullptr) {
                Moves& m = moves[list];
                m.index = &index;
                m.out.push_back({before->time, at});
            }
            if (std::vector<DueIndex::Entry>* list = index.listOf(after.state)) {
                Moves& m = moves[list];
                m.index = &index;
                m.in.push_back({after.time, at});
            }
        };
        refileIn(Caches::allDecks);
        if (deck) refileIn(*deck);
    };
    const auto moveAll = [&moves] {
        for (auto& [list, m] : moves)
            m.index->refile(*list, m.out, m.in);
        moves.clear();
    };
    const QList<CardFacts>& all = tables->cards().list();
    if (!c.livePlaced) {
        c.livePlace.assign(size_t(all.size()), -1);
        for (size_t at = 0; at < c.live.size(); ++at)
            c.livePlace[size_t(c.live[at])] = qint32(at);
        c.livePlaced = true;
    }
    // Cards that came at the end (a sync's new rows) join the end of the live cards, where making them
    // again would put them.
    c.livePlace.resize(size_t(all.size()), -1);
    for (qsizetype i = since->appendedFrom; i < all.size(); ++i) {
        const CardFacts& card = all[i];
        if (!c.livesOn(card)) continue;
        const qsizetype at = qsizetype(c.live.size());
        if (byDeck) {
            qint32 deck = -1;
            if (card.deckId) {
                deck = c.deckPlace(*card.deckId);
                c.cardsOfDeck[*card.deckId].push_back(at);
            }
            c.deckOfLive.push_back(deck);
        }
        if (card.deckId) c.deckCards.remove(*card.deckId);
        const LiveDue due = LiveDue::of(card);
        c.livePlace[size_t(i)] = qint32(at);
        c.live.push_back(qint32(i));
        c.liveDue.push_back(due);
        refile(card.deckId, at, std::nullopt, due);
    }
    for (const QString& id : ids) {
        const CardFacts* card = tables->cards().find(id);
        if (card && card - all.constData() >= since->appendedFrom) continue; // came, and joined above
        const bool live = card && c.livesOn(*card);
        const qsizetype at = card ? c.livePlace[size_t(card - all.constData())] : -1;
        if (at < 0 && !live) continue;
        // The live card keeps its place only when it stays live (in the same deck, once filed by deck).
        if (at < 0 || !live ||
            (byDeck &&
             c.deckOfLive[size_t(at)] != (card->deckId ? c.deckPlaces.value(*card->deckId, -2) : -1)))
            return; // the live cards and their indexes are made again when next asked
        const LiveDue after = LiveDue::of(*card);
        const LiveDue& before = c.liveDue[size_t(at)];
        // Unmoved (also an id named twice: its second time finds it where the first put it).
        if (!(before == after)) refile(card->deckId, at, before, after);
        c.liveDue[size_t(at)] = after;
        if (card->deckId) c.deckCards.remove(*card->deckId);
    }
    moveAll();
    c.liveListVersion = Caches::never;
    c.cardsGen = tables->cards().generation();
    ++c.liveCardsVersion;
}
