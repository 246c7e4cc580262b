// Study: today's new cards, the queue and its count, grading and taking a grade back. The queue is picked
// from the cards' facts; only the cards it holds are read whole.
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
        if (!log || log->at < seen.dayStart) return;
        const quint64 print = MirrorRows::print(row);
        if (step < 0) {
            auto found = seen.today.find(print);
            if (found == seen.today.end()) return; // not among those counted
            if (--*found == 0) seen.today.erase(found);
        } else {
            ++seen.today[print];
        }
        if (log->prevState != Schedule::newCard) return;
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
    db->reviewRowsFrom(dayStart, [&](QByteArrayView row) {
        const std::optional<ReviewLog> log = MirrorRows::decode<ReviewLog>(row);
        if (!log || log->at < dayStart) return;
        ++seen.today[MirrorRows::print(row)];
        if (log->prevState != Schedule::newCard) return;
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
    prepareLiveCards();
    Caches& c = *caches;
    QueuePick& entry = c.queues[deck.value_or(Caches::allDecks)];
    if (entry.cardsVersion == c.liveCardsVersion && entry.newPerDay == newPerDay && entry.seen == seen &&
        entry.nowDay == nowDay && entry.from <= now && now < entry.until)
        return entry;

    // Only the cards the queue can hold are handed to the queue rule, which orders them: learning cards due
    // by now, review cards due by the end of the day, and the oldest new cards the allowance lets in (with
    // any that tie with the last of them on age).
    const double cutoff = nowDay + dayMs;
    // A limit from another device may be anything: no room is left when it is at or below the count.
    const qint64 allowance = newPerDay > seen ? newPerDay - seen : 0;
    const std::vector<qsizetype> none;
    const std::vector<qsizetype>* places = nullptr; // into live; none: every live card
    if (deck) {
        const auto of = c.cardsOfDeck.constFind(*deck);
        places = of != c.cardsOfDeck.constEnd() ? &*of : &none;
    }
    const qsizetype count = places ? qsizetype(places->size()) : qsizetype(c.live.size());
    std::vector<qsizetype> taken;
    std::vector<qsizetype> fresh;
    double from = -std::numeric_limits<double>::infinity();
    double until = std::numeric_limits<double>::infinity();
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype i = places ? (*places)[size_t(k)] : k;
        const Caches::Due& s = c.liveDue[size_t(i)];
        switch (s.state) {
        case Schedule::learning:
        case Schedule::relearning:
            if (s.due <= now) {
                taken.push_back(i);
                from = std::max(from, s.due);
            } else {
                until = std::min(until, s.due);
            }
            break;
        case Schedule::review:
            if (s.due <= cutoff) taken.push_back(i);
            break;
        case Schedule::newCard:
            if (allowance > 0) fresh.push_back(i);
            break;
        default:
            break;
        }
    }
    qsizetype held = qsizetype(taken.size());
    if (allowance > 0 && !fresh.empty()) {
        const auto older = [&](qsizetype a, qsizetype b) {
            return c.liveDue[size_t(a)].createdAt < c.liveDue[size_t(b)].createdAt;
        };
        const size_t take = size_t(std::min<qint64>(allowance, qint64(fresh.size())));
        held += qsizetype(take);
        std::nth_element(fresh.begin(), fresh.begin() + qsizetype(take) - 1, fresh.end(), older);
        const double last = c.liveDue[size_t(fresh[take - 1])].createdAt;
        for (qsizetype i : fresh)
            if (c.liveDue[size_t(i)].createdAt <= last) taken.push_back(i);
    }
    entry.taken = std::move(taken);
    entry.count = held;
    entry.made = false;
    dropLater(std::exchange(entry.cards, {}));
    entry.cardsVersion = c.liveCardsVersion;
    entry.newPerDay = newPerDay;
    entry.seen = seen;
    entry.nowDay = nowDay;
    entry.from = from;
    entry.until = until;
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

qsizetype Library::dueCount(const std::optional<QString>& deck, double now) const {
    return pickQueue(deck, now).count;
}

double Library::queueChangesAt(const std::optional<QString>& deck, double now) const {
    // The pick keeps, beside the queue, the first learning card falling due after now.
    return std::min(pickQueue(deck, now).until, startOfNextLocalDay(now));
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
    Flashcard card = before;
    card.rev += 1;
    Touched touched;
    const std::optional<QByteArray> gone = db->rowBytes(Store::RowTable::reviews, review);
    const bool ok = db->transaction([&] {
        storeRow(card, touched);
        db->undo(review);
    });
    if (!stored(ok)) return SaveOutcome::failed;
    countSeen(gone, std::nullopt);
    touched.reviews = {review};
    touched.reviewsCounted = true;
    readBack(touched, true);
    return SaveOutcome::wrote;
}
