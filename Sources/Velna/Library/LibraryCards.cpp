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
#include <array>
#include <limits>
#include <thread>
#include <unordered_map>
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

void Library::holdWholeCards(const std::vector<qsizetype>& indices) const {
    Caches& c = *caches;
    const Mirror<CardFacts>& facts = tables->cards();
    // Records of rows no longer there are let go once they outnumber the rows.
    if (c.wholeCards.size() > facts.list().size() + 4096) {
        QHash<quint64, Flashcard> kept;
        for (qsizetype i = 0; i < facts.list().size(); ++i)
            if (const auto found = c.wholeCards.constFind(facts.printAt(i)); found != c.wholeCards.cend())
                kept.insert(found.key(), *found);
        dropLater(std::exchange(c.wholeCards, std::move(kept)));
    }
    QStringList ids;
    std::vector<quint64> prints;
    QSet<quint64> asked;
    for (qsizetype i : indices) {
        const quint64 print = facts.printAt(i);
        if (c.wholeCards.contains(print) || asked.contains(print)) continue;
        asked.insert(print);
        ids.append(facts.list()[i].id);
        prints.push_back(print);
    }
    if (ids.isEmpty()) return;

    // Rows made here and by the sync are keyed by their card's id; a row is taken only when it is the text
    // the facts were read from. Many rows (a large deck) are found sooner by one pass over the table than by
    // a look-up each.
    std::vector<QByteArray> rows(size_t(ids.size()));
    const bool scan = qsizetype(ids.size()) > facts.list().size() / 8;
    if (scan) {
        QHash<quint64, qsizetype> at;
        at.reserve(ids.size());
        for (size_t i = 0; i < prints.size(); ++i)
            at.insert(prints[i], qsizetype(i));
        db->rowBytes(Store::RowTable::cards, [&](QByteArrayView row) {
            if (const auto found = at.constFind(MirrorRows::print(row)); found != at.cend())
                rows[size_t(*found)] = row.toByteArray();
        });
    } else {
        db->rowBytes(Store::RowTable::cards, ids, [&](qsizetype at, QByteArrayView row) {
            if (MirrorRows::print(row) == prints[size_t(at)]) rows[size_t(at)] = row.toByteArray();
        });
    }
    std::vector<std::optional<Flashcard>> made(rows.size());
    parallelFor(rows.size(), [&](size_t i) {
        if (!rows[i].isNull()) made[i] = MirrorRows::decode<Flashcard>(rows[i]);
    });
    QSet<quint64> missing;
    for (size_t i = 0; i < made.size(); ++i) {
        if (made[i])
            c.wholeCards.insert(prints[i], std::move(*made[i]));
        else
            missing.insert(prints[i]);
    }
    if (missing.isEmpty()) return;
    // Rows under another key, or changed since they were read: the table is looked through for their texts
    // (unless it just was).
    if (!scan)
        db->rowBytes(Store::RowTable::cards, [&](QByteArrayView row) {
            const quint64 print = MirrorRows::print(row);
            if (!missing.contains(print)) return;
            if (auto card = MirrorRows::decode<Flashcard>(row)) c.wholeCards.insert(print, std::move(*card));
            missing.remove(print);
        });
    // A row another connection changed since the facts were read: its record stands in until the mirror
    // reads the table again.
    for (size_t i = 0; i < prints.size(); ++i) {
        if (!missing.contains(prints[i])) continue;
        std::optional<Flashcard> now;
        if (const auto row = db->rowBytes(Store::RowTable::cards, ids[qsizetype(i)]))
            now = MirrorRows::decode<Flashcard>(*row);
        if (!now) {
            now.emplace();
            // A copy of its own: the facts' id may be a view of the library's blocks, and a card goes out.
            now->id = QString(ids[qsizetype(i)].constData(), ids[qsizetype(i)].size());
        }
        c.wholeCards.insert(prints[i], std::move(*now));
        c.standIns.insert(prints[i]);
    }
}

const Flashcard& Library::wholeCard(qsizetype index) const {
    const quint64 print = tables->cards().printAt(index);
    auto found = caches->wholeCards.constFind(print);
    if (found == caches->wholeCards.cend()) {
        holdWholeCards({index});
        found = caches->wholeCards.constFind(print);
    }
    return *found;
}

QList<Flashcard> Library::liveCards() const {
    prepareLiveCards();
    Caches& c = *caches;
    if (c.liveListVersion != c.liveCardsVersion) {
        holdWholeCards(std::vector<qsizetype>(c.live.begin(), c.live.end()));
        dropLater(std::exchange(c.liveList, {}));
        c.liveList.reserve(qsizetype(c.live.size()));
        for (qsizetype i : c.live)
            c.liveList.append(wholeCard(i));
        c.liveListVersion = c.liveCardsVersion;
    }
    return c.liveList;
}

qsizetype Library::liveCardCount() const {
    prepareLiveCards();
    return qsizetype(caches->live.size());
}

QList<Flashcard> Library::cards(const std::optional<QString>& in) const {
    if (!in) return liveCards();
    fileLiveDecks();
    Caches& c = *caches;
    if (const auto found = c.deckCards.constFind(*in); found != c.deckCards.constEnd()) return *found;
    QList<Flashcard> out;
    const auto places = c.cardsOfDeck.constFind(*in);
    if (places != c.cardsOfDeck.constEnd()) {
        std::vector<qsizetype> indices;
        indices.reserve(places->size());
        for (qsizetype at : *places)
            indices.push_back(c.live[size_t(at)]);
        holdWholeCards(indices);
        out.reserve(qsizetype(indices.size()));
        for (qsizetype i : indices)
            out.append(wholeCard(i));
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
    std::vector<qsizetype> picked;
    const QList<CardFacts>& all = tables->cards().list();
    for (qsizetype i = 0; i < all.size(); ++i) {
        const CardFacts& card = all[i];
        if (card.deckId == deckId && (at ? !card.deletedAt.has_value() : card.deletedAt == old))
            picked.push_back(i);
    }
    holdWholeCards(picked);
    QList<Flashcard> chosen;
    for (qsizetype i : picked) {
        Flashcard copy = wholeCard(i);
        copy.deletedAt = at;
        copy.updatedAt = now;
        chosen.append(copy);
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
    readBack(touched, true);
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
        const CardFacts* card = tables->cards().find(draft.key);
        bool taken = card && card->isLive();
        // The index holds the first row of an id; another live row may share it.
        if (!taken && card)
            for (const CardFacts& other : tables->cards().list())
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
    readBack(touched, true);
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
