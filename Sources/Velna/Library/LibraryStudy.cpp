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
#include <utility>

namespace {
constexpr double dayMs = 86'400'000.0;
constexpr double shownMaxMs = 300'000.0;

std::optional<ReviewLog> readLog(const std::optional<QByteArray>& row) {
    return row ? MirrorRows::decode<ReviewLog>(*row) : std::nullopt;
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

void Library::countToday(double dayStart) const {
    Caches::Seen& seen = caches->seen;
    seen = {};
    seen.valid = true;
    seen.dayStart = dayStart;
    db->newCardReviewRowsFrom(dayStart, [&](QByteArrayView row) {
        const std::optional<ReviewLog> log = MirrorRows::decode<ReviewLog>(row);
        if (!log || log->at < dayStart || log->prevState != Schedule::newCard) return;
        ++seen.today[MirrorRows::print(row)];
        ++seen.all;
        if (log->deckId) ++seen.byDeck[*log->deckId];
    });
}

qint64 Library::newSeenToday(const std::optional<QString>& in) const {
    const Caches::Seen& seen = caches->seen;
    const double dayStart = startOfLocalDay(nowMs());
    if (!seen.valid || seen.dayStart != dayStart) countToday(dayStart);
    return in ? seen.byDeck.value(*in) : seen.all;
}

// ---- The queue.

Library::QueuePick& Library::pickQueue(const std::optional<QString>& deck, double now) const {
    const Deck* found = deck ? findDeck(*deck) : nullptr;
    const qint64 newPerDay = found ? found->newPerDay : Deck::newPerDayDefault;
    const qint64 seen = newSeenToday(deck);
    const double nowDay = startOfLocalDay(now);
    DueIndex& index = indexDue(deck);
    Caches& c = *caches;
    QueuePick& entry = c.queues[deck.value_or(Caches::allDecks)];
    if (entry.cardsVersion == c.liveCardsVersion && entry.newPerDay == newPerDay && entry.seen == seen &&
        entry.nowDay == nowDay && entry.from <= now && now < entry.until)
        return entry;

    // Only the cards the queue can hold are handed to the queue rule, which orders them: learning cards due
    // by now, review cards due by the end of the day, and the oldest new cards the allowance lets in (with
    // any that tie with the last of them on age). Each is a run at the head of its index.
    const double cutoff = nowDay + dayMs;
    // A limit from another device may be anything: no room is left when it is at or below the count.
    const qint64 allowance = newPerDay > seen ? newPerDay - seen : 0;
    index.order();
    std::vector<qsizetype> taken;
    const auto learningEnd = DueIndex::after(index.learning, now);
    const auto reviewEnd = DueIndex::after(index.review, cutoff);
    for (auto at = index.learning.begin(); at != learningEnd; ++at)
        taken.push_back(at->second);
    for (auto at = index.review.begin(); at != reviewEnd; ++at)
        taken.push_back(at->second);
    const size_t fresh = size_t(std::min<qint64>(allowance, qint64(index.fresh.size())));
    if (fresh > 0) {
        const auto freshEnd = DueIndex::after(index.fresh, index.fresh[fresh - 1].first);
        for (auto at = index.fresh.begin(); at != freshEnd; ++at)
            taken.push_back(at->second);
    }
    entry.taken = std::move(taken);
    entry.made = false;
    dropLater(std::exchange(entry.cards, {}));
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
    std::sort(entry.taken.begin(), entry.taken.end()); // the cards' own order
    std::vector<qsizetype> indices;
    indices.reserve(entry.taken.size());
    for (qsizetype at : entry.taken)
        indices.push_back(c.live[size_t(at)]);
    holdWholeCards(indices);
    QList<Flashcard> candidates;
    candidates.reserve(qsizetype(indices.size()));
    for (qsizetype i : indices)
        candidates.append(wholeCard(i));
    entry.cards = Cards::queue(std::move(candidates), now, entry.newPerDay, entry.seen, entry.nowDay + dayMs);
    entry.made = true;
    return entry.cards;
}

Library::DueIndex& Library::indexDue(const std::optional<QString>& deck) const {
    prepareLiveCards();
    Caches& c = *caches;
    DueIndex& index = c.dueIndexes[deck.value_or(Caches::allDecks)];
    if (index.layout == c.liveLayoutVersion) return index;
    index = {};
    index.layout = c.liveLayoutVersion;
    const auto file = [&](qsizetype i) {
        const Caches::Due& s = c.liveDue[size_t(i)];
        if (std::vector<DueIndex::Entry>* list = index.listOf(s.state)) list->push_back({index.timeOf(s), i});
    };
    if (!deck) {
        // Every live card: the lists are sized first, so that filing them copies none of them again.
        size_t sizes[3] = {0, 0, 0};
        for (const Caches::Due& s : c.liveDue)
            if (const std::vector<DueIndex::Entry>* list = index.listOf(s.state))
                ++sizes[list == &index.learning ? 0 : list == &index.review ? 1 : 2];
        index.learning.reserve(sizes[0]);
        index.review.reserve(sizes[1]);
        index.fresh.reserve(sizes[2]);
    }
    if (deck) {
        if (const auto of = c.cardsOfDeck.constFind(*deck); of != c.cardsOfDeck.constEnd())
            for (qsizetype i : *of)
                file(i);
    } else {
        for (qsizetype i = 0; i < qsizetype(c.liveDue.size()); ++i)
            file(i);
    }
    std::sort(index.learning.begin(), index.learning.end());
    return index;
}

qsizetype Library::dueCount(const std::optional<QString>& deck, double now) const {
    const Deck* found = deck ? findDeck(*deck) : nullptr;
    const qint64 newPerDay = found ? found->newPerDay : Deck::newPerDayDefault;
    // A limit from another device may be anything: no room is left when it is at or below the count.
    const qint64 seen = newSeenToday(deck);
    const qint64 allowance = newPerDay > seen ? newPerDay - seen : 0;
    const DueIndex& index = indexDue(deck);
    const double cutoff = startOfLocalDay(now) + dayMs;
    return qsizetype(DueIndex::after(index.learning, now) - index.learning.begin()) +
           index.reviewsBy(cutoff) + qsizetype(std::min<qint64>(allowance, qint64(index.fresh.size())));
}

double Library::queueChangesAt(const std::optional<QString>& deck, double now) const {
    // When the next learning card falls due after now.
    const DueIndex& index = indexDue(deck);
    const auto next = DueIndex::after(index.learning, now);
    return std::min(next != index.learning.end() ? next->first : std::numeric_limits<double>::infinity(),
                    startOfNextLocalDay(now));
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
