// Study: today's new cards, the queue and its count, grading and taking a grade back. The queue is picked
// from an index of the live cards by state and time, which a grade changes by one card; only the cards the
// queue holds are read whole.
#include "Cards.h"
#include "FSRS.h"
#include "Ids.h"
#include "LibraryDrop.h"
#include "LibraryState.h"

#include <algorithm>
#include <limits>
#include <thread>
#include <utility>

namespace {
constexpr double dayMs = 86'400'000.0;
constexpr double shownMaxMs = 300'000.0;

std::optional<ReviewLog> readLog(const std::optional<QByteArray>& row) {
    return row ? MirrorRows::decode<ReviewLog>(*row) : std::nullopt;
}

// Appends the cards of the first count entries of a list of the index in the queue's order. The index puts
// entries of one time in the order of the live cards; the queue puts them in the order of their ids first.
template <typename IdOf>
void takeInQueueOrder(const std::vector<std::pair<double, qsizetype>>& list, size_t count, const IdOf& idOf,
                      std::vector<qsizetype>& into) {
    size_t at = 0;
    while (at < count) {
        size_t end = at + 1;
        while (end < list.size() && list[end].first == list[at].first)
            ++end;
        if (end == at + 1) {
            into.push_back(list[at++].second);
            continue;
        }
        // A run of one time, cut where the count ends after it is ordered.
        const auto from = std::ptrdiff_t(into.size());
        for (size_t k = at; k < end; ++k)
            into.push_back(list[k].second);
        std::sort(into.begin() + from, into.end(), [&idOf](qsizetype a, qsizetype b) {
            const QString& x = idOf(a);
            const QString& y = idOf(b);
            return x != y ? Cards::idBefore(x, y) : a < b;
        });
        into.resize(size_t(from) + std::min(end, count) - at);
        at = end;
    }
}
} // namespace

// ---- Today's new cards.

void Library::countSeen(const std::optional<QByteArray>& goneRow, const std::optional<QByteArray>& cameRow) {
    Caches::Seen& seen = caches->seen;
    if (!seen.valid) return;
    if (seen.dayStart != startOfLocalDay(nowMs())) {
        seen.valid = false;
        return;
    }
    const auto count = [&](const QByteArray& row, int step) {
        const std::optional<ReviewLog> log = readLog(row);
        if (!log || log->at < seen.dayStart || log->prevState != Schedule::newCard) return;
        const quint64 print = MirrorRows::print(row);
        if (step < 0) {
            auto found = seen.today.find(print);
            if (found == seen.today.end()) return; // not among those counted
            if (--*found == 0) seen.today.erase(found);
        } else {
            ++seen.today[print];
        }
        seen.all += step;
        if (log->deckId) seen.byDeck[*log->deckId] += step;
    };
    if (goneRow) count(*goneRow, -1);
    if (cameRow) count(*cameRow, +1);
}

bool Library::recountSeen() {
    Caches::Seen& seen = caches->seen;
    if (!seen.valid) return false;
    const QHash<quint64, int> before = seen.today;
    countToday(startOfLocalDay(nowMs()));
    return seen.today != before;
}

bool Library::Caches::Seen::count(const Store& store, double from, bool apart) {
    *this = {};
    valid = true;
    dayStart = from;
    const auto each = [this](QByteArrayView row) {
        const std::optional<ReviewLog> log = MirrorRows::decode<ReviewLog>(row);
        if (!log || log->at < dayStart || log->prevState != Schedule::newCard) return;
        ++today[MirrorRows::print(row)];
        ++all;
        if (log->deckId) ++byDeck[*log->deckId];
    };
    return apart ? store.newCardReviewRowsApart(from, each) : store.newCardReviewRowsFrom(from, each);
}

void Library::countToday(double dayStart) const {
    caches->seen.count(*db, dayStart, false);
}

qint64 Library::newSeenToday(const std::optional<QString>& in) const {
    const Caches::Seen& seen = caches->seen;
    const double dayStart = startOfLocalDay(nowMs());
    if (!seen.valid || seen.dayStart != dayStart) countToday(dayStart);
    return in ? seen.byDeck.value(*in) : seen.all;
}

// ---- The queue.

double Library::Caches::dayOf(double ms) const {
    return ms == clockDay.ms ? clockDay.start : startOfLocalDay(ms);
}

Library::QueuePick& Library::pickQueue(const std::optional<QString>& deck, double now) const {
    const Deck* found = deck ? findDeck(*deck) : nullptr;
    const qint64 newPerDay = found ? found->newPerDay : Deck::newPerDayDefault;
    qint64 seen = 0;
    DueIndex& index = indexDue(deck, seen);
    Caches& c = *caches;
    const double nowDay = c.dayOf(now);
    QueuePick& entry = c.queues[deck.value_or(Caches::allDecks)];
    if (entry.cardsVersion == c.liveCardsVersion && entry.newPerDay == newPerDay && entry.seen == seen &&
        entry.nowDay == nowDay && entry.from <= now && now < entry.until)
        return entry;

    // The queue is the head of each list of the index: learning cards due by now, review cards due by the
    // end of the day, and the oldest new cards the allowance lets in.
    const double cutoff = nowDay + dayMs;
    // A limit from another device may be anything: no room is left when it is at or below the count.
    const qint64 allowance = newPerDay > seen ? newPerDay - seen : 0;
    index.order(c.liveDue);
    const auto learningEnd = DueIndex::after(index.learning, now);
    const auto reviewEnd = DueIndex::after(index.review, cutoff);
    const size_t learningCount = size_t(learningEnd - index.learning.cbegin());
    const size_t reviewCount = size_t(reviewEnd - index.review.cbegin());
    const size_t freshCount = size_t(std::min<qint64>(allowance, qint64(index.fresh.size())));
    const QList<CardFacts>& facts = tables->cards().list();
    const auto idOf = [&](qsizetype at) -> const QString& { return facts[c.live[size_t(at)]].id; };
    std::vector<qsizetype> order;
    order.reserve(learningCount + reviewCount + freshCount);
    takeInQueueOrder(index.learning, learningCount, idOf, order);
    takeInQueueOrder(index.review, reviewCount, idOf, order);
    takeInQueueOrder(index.fresh, freshCount, idOf, order);
    entry.order = std::move(order);
    entry.made = false;
    entry.cardsVersion = c.liveCardsVersion;
    entry.newPerDay = newPerDay;
    entry.seen = seen;
    entry.nowDay = nowDay;
    entry.from = learningEnd != index.learning.begin() ? std::prev(learningEnd)->first
                                                       : -std::numeric_limits<double>::infinity();
    entry.until =
        learningEnd != index.learning.end() ? learningEnd->first : std::numeric_limits<double>::infinity();
    return entry;
}

QList<Flashcard> Library::queue(const std::optional<QString>& deck, double now) const {
    QueuePick& entry = pickQueue(deck, now);
    if (entry.made) return entry.cards;
    Caches& c = *caches;
    const Mirror<CardFacts>& facts = tables->cards();
    const std::vector<qsizetype>& order = entry.order;
    std::vector<quint64> prints(order.size());
    for (size_t j = 0; j < order.size(); ++j)
        prints[j] = facts.printAt(c.live[size_t(order[j])]);

    // The cards held from the last time are patched where the live cards kept their places: a grade takes
    // a card out, or moves it, and a card whose row changed is read again. The cards both hold are in the
    // same order in both, so a walk along the two finds each edit.
    struct Edit {
        size_t at;      // in the list as edited so far
        qsizetype card; // the live card put there; -1 takes the card there out
    };
    std::vector<Edit> edits;
    bool patch = entry.heldLayout == c.liveLayoutVersion && !entry.cards.isEmpty();
    if (patch) {
        constexpr size_t fewEdits = 16; // each moves the cards after it; more are made anew
        std::vector<qint32>& placeOf = c.queuePlaces;
        placeOf.resize(c.live.size(), -1);
        for (size_t j = 0; j < order.size(); ++j)
            placeOf[size_t(order[j])] = qint32(j);
        const std::vector<qsizetype>& held = entry.held;
        size_t i = 0, j = 0;
        while (patch && (i < held.size() || j < order.size())) {
            if (i < held.size() && j < order.size() && held[i] == order[j] &&
                entry.heldPrints[i] == prints[j]) {
                ++i;
                ++j;
            } else if (i < held.size() && (placeOf[size_t(held[i])] < 0 ||
                                           entry.heldPrints[i] != prints[size_t(placeOf[size_t(held[i])])])) {
                edits.push_back({j, -1});
                ++i;
            } else if (j < order.size()) {
                edits.push_back({j, order[j]});
                ++j;
            } else {
                patch = false; // not in the same order after all
            }
            if (edits.size() > fewEdits) patch = false;
        }
        for (qsizetype at : order)
            placeOf[size_t(at)] = -1;
    }
    std::vector<qsizetype> reading;
    if (patch) {
        for (const Edit& edit : edits)
            if (edit.card >= 0) reading.push_back(c.live[size_t(edit.card)]);
        holdWholeCards(reading);
        for (const Edit& edit : edits) {
            if (edit.card < 0)
                entry.cards.remove(qsizetype(edit.at));
            else
                entry.cards.insert(qsizetype(edit.at), wholeCard(c.live[size_t(edit.card)]));
        }
    } else {
        reading.reserve(order.size());
        for (qsizetype at : order)
            reading.push_back(c.live[size_t(at)]);
        holdWholeCards(reading);
        QList<Flashcard> cards;
        cards.reserve(qsizetype(reading.size()));
        for (qsizetype i : reading)
            cards.append(wholeCard(i));
        dropLater(std::exchange(entry.cards, std::move(cards)));
    }
    entry.held = std::move(entry.order);
    entry.order = {};
    entry.heldPrints = std::move(prints);
    entry.heldLayout = c.liveLayoutVersion;
    entry.made = true;
    return entry.cards;
}

Library::DueIndex& Library::indexDue(const std::optional<QString>& deck) const {
    if (deck)
        fileLiveDecks();
    else
        prepareLiveCards();
    Caches& c = *caches;
    DueIndex& index = c.dueIndexes[deck.value_or(Caches::allDecks)];
    if (index.layout == c.liveLayoutVersion) return index;
    index = {};
    index.layout = c.liveLayoutVersion;
    // The index of every deck comes with the live cards: it is filed here for a deck, or if it went (and
    // then, as it came, with its learning cards alone).
    if (deck) {
        if (const auto of = c.cardsOfDeck.constFind(*deck); of != c.cardsOfDeck.constEnd())
            for (qsizetype i : *of) {
                const LiveDue& s = c.liveDue[size_t(i)];
                if (std::vector<DueIndex::Entry>* list = index.listOf(s.state)) list->push_back({s.time, i});
            }
    } else {
        index.filed = false;
        for (qsizetype i = 0; i < qsizetype(c.liveDue.size()); ++i) {
            const LiveDue& s = c.liveDue[size_t(i)];
            if (s.state == Schedule::learning || s.state == Schedule::relearning)
                index.learning.push_back({s.time, i});
            else
                index.freshCount += s.state == Schedule::newCard;
        }
    }
    return index;
}

Library::DueIndex& Library::indexDue(const std::optional<QString>& deck, qint64& seen) const {
    const double clockNow = nowMs();
    const double dayStart = startOfLocalDay(clockNow);
    caches->clockDay = {clockNow, dayStart};
    const Caches::Seen& today = caches->seen;
    const auto seenIn = [&] { return deck ? today.byDeck.value(*deck) : today.all; };
    if (today.valid && today.dayStart == dayStart) {
        seen = seenIn();
        return indexDue(deck);
    }
    DueIndex* index = nullptr;
    {
        // Today's reviews are read on a thread of their own while the live cards are filed: the store takes
        // statements from any thread, and the count touches nothing the filing does.
        std::jthread counting([this, dayStart] { countToday(dayStart); });
        index = &indexDue(deck);
    }
    seen = seenIn();
    return *index;
}

qsizetype Library::dueCount(const std::optional<QString>& deck, double now) const {
    const Deck* found = deck ? findDeck(*deck) : nullptr;
    const qint64 newPerDay = found ? found->newPerDay : Deck::newPerDayDefault;
    // A limit from another device may be anything: no room is left when it is at or below the count.
    qint64 seen = 0;
    const DueIndex& index = indexDue(deck, seen);
    const qint64 allowance = newPerDay > seen ? newPerDay - seen : 0;
    const double cutoff = caches->dayOf(now) + dayMs;
    return index.learningBy(now) + index.reviewsBy(cutoff, caches->liveDue) +
           qsizetype(std::min<qint64>(allowance, qint64(index.freshSize())));
}

std::optional<Flashcard> Library::firstDue(const std::optional<QString>& deck, double now) const {
    const Deck* found = deck ? findDeck(*deck) : nullptr;
    const qint64 newPerDay = found ? found->newPerDay : Deck::newPerDayDefault;
    qint64 seen = 0;
    const DueIndex& index = indexDue(deck, seen);
    const Caches& c = *caches;
    const QList<CardFacts>& facts = tables->cards().list();
    const auto idOf = [&](qsizetype at) -> const QString& { return facts[c.live[size_t(at)]].id; };
    // The queue's order within one list: by time, equal times by id.
    const auto before = [&](const DueIndex::Entry& a, const DueIndex::Entry& b) {
        if (a.first != b.first) return a.first < b.first;
        const QString& x = idOf(a.second);
        const QString& y = idOf(b.second);
        return x != y ? Cards::idBefore(x, y) : a.second < b.second;
    };
    // The first entry of a list at or before a time. A list not yet in order is searched rather than sorted:
    // a backlog of overdue cards is most of the library; one not filed is searched in the live cards'
    // schedules. What was found is kept until the list changes.
    const auto head = [&](const std::vector<DueIndex::Entry>& list, double by) -> const DueIndex::Entry* {
        DueIndex::Asked& asked = index.headsAsked[&list == &index.learning ? 0
                                                  : &list == &index.review ? 1
                                                                           : 2];
        if (asked.by == by && asked.liveVersion == c.liveCardsVersion)
            return asked.head ? &*asked.head : nullptr;
        const bool sorted = index.ordered;
        std::optional<DueIndex::Entry> best;
        if (index.holds(list)) {
            for (const DueIndex::Entry& entry : list) {
                if (entry.first > by || (sorted && best && entry.first > best->first)) {
                    if (sorted) break;
                    continue;
                }
                if (!best || before(entry, *best)) best = entry;
            }
        } else {
            const qint64 state = &list == &index.review ? Schedule::review : Schedule::newCard;
            for (size_t i = 0; i < c.liveDue.size(); ++i) {
                const LiveDue& due = c.liveDue[i];
                if (due.state != state) continue;
                const DueIndex::Entry entry{due.time, qsizetype(i)};
                if (entry.first <= by && (!best || before(entry, *best))) best = entry;
            }
        }
        asked = {by, 0, best, c.liveCardsVersion};
        return asked.head ? &*asked.head : nullptr;
    };
    const DueIndex::Entry* first = head(index.learning, now);
    if (!first) first = head(index.review, c.dayOf(now) + dayMs);
    if (!first && newPerDay > seen) first = head(index.fresh, std::numeric_limits<double>::infinity());
    if (!first) return std::nullopt;
    const qsizetype at = c.live[size_t(first->second)];
    holdWholeCards({at});
    return wholeCard(at);
}

double Library::queueChangesAt(const std::optional<QString>& deck, double now) const {
    // When the next learning card falls due after now.
    const DueIndex& index = indexDue(deck);
    return std::min(index.nextLearningAfter(now), startOfNextLocalDay(now));
}

// ---- Grading.

std::optional<GradeResult> Library::grade(const QString& cardId, Grade grade, double shownFor) {
    const Flashcard* found = findCard(cardId);
    if (!found) return std::nullopt;
    const Flashcard before = *found;
    const double now = nowMs();
    Flashcard card = before;
    card.schedule = FSRS::review(before.schedule, grade, now);
    ReviewLog log;
    log.id = newId();
    log.cardId = before.id;
    log.deckId = before.deckId;
    log.at = now;
    log.grade = rawValue(grade);
    log.prevState = before.schedule.state;
    log.ms = std::min(shownFor, shownMaxMs);
    Touched touched;
    const bool ok = db->transaction([&] {
        storeRow(card, touched);
        db->put(log, true);
    });
    if (!stored(ok)) return std::nullopt;
    countSeen(std::nullopt, log.json().text().toUtf8()); // the row as the store wrote it
    touched.freshReviews = {log.id};
    touched.reviewsCounted = true;
    readBack(touched, true);
    return GradeResult{before, log.id};
}

SaveOutcome Library::undo(const Flashcard& before, const QString& review) {
    // Only the schedule goes back: the card as it is now keeps its texts, deck and deletion, which may have
    // changed since the grade. A card no longer stored only loses the review.
    const Flashcard* found = findCard(before.id);
    std::optional<Flashcard> card;
    if (found) {
        card = *found;
        card->schedule = before.schedule;
        card->rev += 1;
    }
    Touched touched;
    const std::optional<QByteArray> gone = db->rowBytes(Store::RowTable::reviews, review);
    const bool ok = db->transaction([&] {
        if (card) storeRow(*card, touched);
        db->undo(review);
    });
    if (!stored(ok)) return SaveOutcome::failed;
    countSeen(gone, std::nullopt);
    touched.reviews = {review};
    touched.reviewsCounted = true;
    readBack(touched, true);
    return SaveOutcome::wrote;
}
