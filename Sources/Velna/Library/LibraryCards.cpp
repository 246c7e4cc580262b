// Decks, cards found in notes and made by hand, and study: today's new cards, the queue, grading and undo.
#include "Cards.h"
#include "Codec.h"
#include "Excerpt.h"
#include "FSRS.h"
#include "Ids.h"
#include "LibraryDrop.h"
#include "LibraryState.h"

#include <QRegularExpression>

#include <algorithm>
#include <limits>
#include <utility>

namespace {
constexpr double dayMs = 86'400'000.0;
constexpr double shownMaxMs = 300'000.0;
constexpr qint64 newPerDayMax = 200;

// Trimmed again after the cut, so that a name made from a name is the same name: makeCards looks for the deck
// by the name newDeck stores.
QString deckName(const QString& text) {
    return Excerpt::firstCharacters(text.trimmed(), Deck::nameMax).trimmed();
}
} // namespace

// ---- Decks and live cards.

QList<Deck> Library::liveDecks() const {
    Caches& c = *caches;
    if (c.decksGen != tables->decks.generation()) {
        c.decksGen = tables->decks.generation();
        c.liveDecks.clear();
        for (const Deck& d : decks())
            if (d.isLive()) c.liveDecks.append(d);
        std::stable_sort(c.liveDecks.begin(), c.liveDecks.end(),
                         [](const Deck& a, const Deck& b) { return a.createdAt < b.createdAt; });
    }
    return c.liveDecks;
}

void Library::prepareLiveCards() const {
    Caches& c = *caches;
    if (c.trashedGen != tables->notes.generation()) {
        c.trashedGen = tables->notes.generation();
        QSet<QString> trashed;
        for (const Note& n : notes())
            if (n.deletedAt) trashed.insert(n.id);
        if (trashed != c.trashed) {
            c.trashed = std::move(trashed);
            ++c.trashedVersion;
        }
    }
    if (c.cardsGen == tables->cards.generation() && c.cardsTrashedVersion == c.trashedVersion) return;
    c.cardsGen = tables->cards.generation();
    c.cardsTrashedVersion = c.trashedVersion;
    ++c.liveCardsVersion;
    dropLater(std::exchange(c.liveCards, {}));
    dropLater(std::exchange(c.deckCards, {}));
    c.liveDue.clear();
    c.livePlace.clear();
    c.cardsOfDeck.clear();
    for (const Flashcard& card : cards()) {
        if (!card.isLive() || (card.noteId && c.trashed.contains(*card.noteId))) continue;
        if (card.deckId) c.cardsOfDeck[*card.deckId].push_back(c.liveCards.size());
        c.livePlace.insert(card.id, c.liveCards.size());
        c.liveCards.append(card);
        c.liveDue.push_back({card.schedule.due, card.createdAt, card.schedule.state});
    }
}

void Library::patchLiveCards(const QStringList& ids, quint64 cardsBefore) {
    Caches& c = *caches;
    if (c.cardsGen != cardsBefore || c.cardsGen == tables->cards.generation() ||
        c.trashedGen != tables->notes.generation() || c.cardsTrashedVersion != c.trashedVersion)
        return;
    // A card that comes, goes or changes deck moves others: the live cards are then made again when next
    // asked. Ids here are each carried by one row: the mirror reads a table whose rows share an id whole.
    for (const QString& id : ids) {
        const Flashcard* card = findCard(id);
        const bool live = card && card->isLive() && !(card->noteId && c.trashed.contains(*card->noteId));
        const qsizetype at = c.livePlace.value(id, -1);
        if (at < 0 && !live) continue;
        if (at < 0 || !live || c.liveCards[at].deckId != card->deckId) return;
        c.liveCards[at] = *card;
        c.liveDue[size_t(at)] = {card->schedule.due, card->createdAt, card->schedule.state};
        if (card->deckId) c.deckCards.remove(*card->deckId);
    }
    c.cardsGen = tables->cards.generation();
    ++c.liveCardsVersion;
}

QList<Flashcard> Library::liveCards() const {
    prepareLiveCards();
    return caches->liveCards;
}

QList<Flashcard> Library::cards(const std::optional<QString>& in) const {
    prepareLiveCards();
    Caches& c = *caches;
    if (!in) return c.liveCards;
    if (const auto found = c.deckCards.constFind(*in); found != c.deckCards.constEnd()) return *found;
    QList<Flashcard> out;
    const auto indices = c.cardsOfDeck.constFind(*in);
    if (indices != c.cardsOfDeck.constEnd()) {
        out.reserve(qsizetype(indices->size()));
        for (qsizetype i : *indices)
            out.append(c.liveCards[i]);
    }
    c.deckCards.insert(*in, out);
    return out;
}

// ---- Deck operations.

std::optional<Deck> Library::newDeck(const QString& named) {
    const double now = nowMs();
    Deck deck;
    deck.id = newId();
    deck.name = deckName(named);
    deck.newPerDay = Deck::newPerDayDefault;
    deck.createdAt = now;
    deck.updatedAt = now;
    if (!storeAndRefresh(deck)) return std::nullopt;
    return deck;
}

SaveOutcome Library::renameDeck(const QString& deck, const QString& to) {
    const QString name = deckName(to);
    return write<Deck>(deck, [&](Deck& d, double) {
        if (name.isEmpty() || name == d.name) return false;
        d.name = name;
        return true;
    });
}

SaveOutcome Library::setNewPerDay(const QString& deck, qint64 value) {
    return write<Deck>(deck, [&](Deck& d, double) {
        d.newPerDay = std::clamp<qint64>(value, 0, newPerDayMax);
        return true;
    });
}

SaveOutcome Library::setDeckDeleted(const QString& deckId, std::optional<double> at) {
    const Deck* found = findDeck(deckId);
    if (!found) return SaveOutcome::noSuchRecord;
    // Asked for the state it is in (an undo after a sync restored the deck, a second delete): a write here
    // would rewrite every card the deck shares a deletion time with.
    if (found->deletedAt.has_value() == at.has_value()) return SaveOutcome::nothingToWrite;
    Deck deck = *found;
    const std::optional<double> old = deck.deletedAt;
    const double now = nowMs();
    deck.deletedAt = at;
    deck.updatedAt = now;
    QList<Flashcard> chosen;
    for (const Flashcard& card : cards()) {
        if (card.deckId != deckId) continue;
        if (at ? !card.deletedAt.has_value() : card.deletedAt == old) {
            Flashcard copy = card;
            copy.deletedAt = at;
            copy.updatedAt = now;
            chosen.append(copy);
        }
    }
    const bool ok = db->transaction([&] {
        db->put(deck, true);
        db->put(chosen, true);
    });
    if (!stored(ok)) return SaveOutcome::failed;
    Touched touched;
    touched.decks = {deck.id};
    for (const Flashcard& card : chosen)
        touched.cards.append(card.id);
    refresh(touched);
    return SaveOutcome::wrote;
}

// ---- Cards from notes.

QList<DraftCard> Library::drafts(const QString& noteId) const {
    const Note* found = findNote(noteId);
    if (found && found->kind == NoteKind::notebook) return {};
    QString text;
    if (const auto stored = db->body(noteId))
        if (const auto json = JSON::parse(stored->json)) text = Codec::plainText(*json);
    static const QRegularExpression marker(QStringLiteral("^\\s*(?:[-*\u2022]|\\d+[.)])\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line.remove(marker);
    return Cards::extract(lines.join(QLatin1Char('\n')));
}

QList<DraftCard> Library::newDrafts(const QString& noteId) const {
    QList<DraftCard> out;
    for (const DraftCard& draft : drafts(noteId)) {
        const Flashcard* card = findCard(draft.key);
        bool taken = card && card->isLive();
        // The index holds the first row of an id; another live row may share it.
        if (!taken && card)
            for (const Flashcard& other : cards())
                if (other.id == draft.key && other.isLive()) taken = true;
        if (!taken) out.append(draft);
    }
    return out;
}

std::optional<qint64> Library::makeCards(const QString& fromNote) {
    const QList<DraftCard> fresh = newDrafts(fromNote);
    if (fresh.isEmpty()) return 0;
    const Note* found = findNote(fromNote);
    QString name = found ? found->title.trimmed() : QString();
    if (name.isEmpty()) name = QStringLiteral("Untitled");
    name = deckName(name);
    std::optional<Deck> deck;
    for (const Deck& d : liveDecks())
        if (sameText(d.name, name)) {
            deck = d;
            break;
        }
    if (!deck) deck = newDeck(name);
    if (!deck) return std::nullopt;

    const double now = nowMs();
    QList<Flashcard> made;
    for (const DraftCard& draft : fresh) {
        Flashcard card;
        card.id = draft.key;
        card.noteId = fromNote;
        card.deckId = deck->id;
        card.kind = draft.kind;
        card.front = draft.front;
        card.back = draft.back;
        card.schedule = FSRS::newSchedule(now);
        card.rev = 0;
        card.createdAt = now;
        card.updatedAt = now;
        made.append(card);
    }
    if (!stored(db->put(made, true))) return std::nullopt;
    Touched touched;
    for (const Flashcard& card : made)
        touched.cards.append(card.id);
    refresh(touched);
    return made.size();
}

// ---- Cards by hand.

std::optional<Flashcard> Library::addCard(const QString& front, const QString& back,
                                          const std::optional<QString>& deck) {
    const QString f = front.trimmed();
    const QString b = back.trimmed();
    if (f.isEmpty() || b.isEmpty()) return std::nullopt;
    const double now = nowMs();
    Flashcard card;
    card.id = newId();
    card.deckId = deck;
    card.kind = Flashcard::Kind::basic;
    card.front = f;
    card.back = b;
    card.schedule = FSRS::newSchedule(now);
    card.createdAt = now;
    card.updatedAt = now;
    if (!storeAndRefresh(card)) return std::nullopt;
    return card;
}

SaveOutcome Library::edit(const QString& card, const QString& front, const QString& back) {
    const QString f = front.trimmed();
    const QString b = back.trimmed();
    return write<Flashcard>(card, [&](Flashcard& c, double) {
        if (f.isEmpty() || b.isEmpty() || (f == c.front && b == c.back)) return false;
        c.front = f;
        c.back = b;
        return true;
    });
}

SaveOutcome Library::deleteCard(const QString& card) {
    return write<Flashcard>(card, [](Flashcard& c, double now) {
        c.deletedAt = now;
        return true;
    });
}

SaveOutcome Library::restoreCard(const QString& card) {
    return write<Flashcard>(card, [](Flashcard& c, double) {
        c.deletedAt.reset();
        return true;
    });
}

// ---- Study.

void Library::countSeen(const ReviewLog* gone, const ReviewLog* came, quint64 generationBefore) {
    Caches::Seen& seen = caches->seen;
    if (!seen.valid || seen.reviewsGen != generationBefore) {
        seen.valid = false;
        return;
    }
    const auto count = [&](const ReviewLog* log, qint64 step) {
        if (!log || log->at < seen.dayStart || log->prevState != Schedule::newCard) return;
        seen.all += step;
        if (log->deckId) seen.byDeck[*log->deckId] += step;
    };
    count(gone, -1);
    count(came, +1);
    seen.reviewsGen = tables->reviews.generation();
}

qint64 Library::newSeenToday(const std::optional<QString>& in) const {
    Caches::Seen& seen = caches->seen;
    const double dayStart = startOfLocalDay(nowMs());
    if (!seen.valid || seen.dayStart != dayStart || seen.reviewsGen != tables->reviews.generation()) {
        seen = {};
        seen.valid = true;
        seen.dayStart = dayStart;
        seen.reviewsGen = tables->reviews.generation();
        for (const ReviewLog& log : reviews()) {
            if (log.at < dayStart || log.prevState != Schedule::newCard) continue;
            ++seen.all;
            if (log.deckId) ++seen.byDeck[*log.deckId];
        }
    }
    return in ? seen.byDeck.value(*in) : seen.all;
}

QList<Flashcard> Library::queue(const std::optional<QString>& deck, double now) const {
    const Deck* found = deck ? findDeck(*deck) : nullptr;
    const qint64 newPerDay = found ? found->newPerDay : Deck::newPerDayDefault;
    const qint64 seen = newSeenToday(deck);
    const double nowDay = startOfLocalDay(now);
    prepareLiveCards();
    Caches& c = *caches;
    Caches::Queue& entry = c.queues[deck.value_or(Caches::allDecks)];
    if (entry.cardsVersion == c.liveCardsVersion && entry.newPerDay == newPerDay && entry.seen == seen &&
        entry.nowDay == nowDay && entry.from <= now && now < entry.until)
        return entry.cards;

    // Only the cards the queue can hold are handed to the queue rule, which orders them: learning cards due
    // by now, review cards due by the end of the day, and the oldest new cards the allowance lets in (with
    // any that tie with the last of them on age).
    const double cutoff = nowDay + dayMs;
    // A limit from another device may be anything: no room is left when it is at or below the count.
    const qint64 allowance = newPerDay > seen ? newPerDay - seen : 0;
    std::vector<qsizetype> all;
    const std::vector<qsizetype>* indices = nullptr; // into liveCards; none: every live card
    if (deck) {
        const auto found = c.cardsOfDeck.constFind(*deck);
        indices = found != c.cardsOfDeck.constEnd() ? &*found : &all;
    }
    const qsizetype count = indices ? qsizetype(indices->size()) : c.liveCards.size();
    std::vector<qsizetype> taken;
    std::vector<qsizetype> fresh;
    double from = -std::numeric_limits<double>::infinity();
    double until = std::numeric_limits<double>::infinity();
    for (qsizetype k = 0; k < count; ++k) {
        const qsizetype i = indices ? (*indices)[size_t(k)] : k;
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
    if (allowance > 0 && !fresh.empty()) {
        const auto older = [&](qsizetype a, qsizetype b) {
            return c.liveDue[size_t(a)].createdAt < c.liveDue[size_t(b)].createdAt;
        };
        const size_t take = size_t(std::min<qint64>(allowance, qint64(fresh.size())));
        std::nth_element(fresh.begin(), fresh.begin() + qsizetype(take) - 1, fresh.end(), older);
        const double last = c.liveDue[size_t(fresh[take - 1])].createdAt;
        for (qsizetype i : fresh)
            if (c.liveDue[size_t(i)].createdAt <= last) taken.push_back(i);
    }
    std::sort(taken.begin(), taken.end()); // the cards' own order
    QList<Flashcard> candidates;
    candidates.reserve(qsizetype(taken.size()));
    for (qsizetype i : taken)
        candidates.append(c.liveCards[i]);
    dropLater(std::exchange(entry.cards, Cards::queue(std::move(candidates), now, newPerDay, seen, cutoff)));
    entry.cardsVersion = c.liveCardsVersion;
    entry.newPerDay = newPerDay;
    entry.seen = seen;
    entry.nowDay = nowDay;
    entry.from = from;
    entry.until = until;
    return entry.cards;
}

double Library::queueChangesAt(const std::optional<QString>& deck, double now) const {
    queue(deck, now); // keeps, beside the queue, the first learning card falling due after now
    return std::min(caches->queues[deck.value_or(Caches::allDecks)].until, startOfNextLocalDay(now));
}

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
    touched.freshReviews = {log.id};
    refresh(touched);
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
    const bool ok = db->transaction([&] {
        if (card) storeRow(*card, touched);
        db->undo(review);
    });
    if (!stored(ok)) return SaveOutcome::failed;
    touched.reviews = {review};
    refresh(touched);
    return SaveOutcome::wrote;
}
