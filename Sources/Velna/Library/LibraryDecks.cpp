// What the flashcard pages ask while drawing: a deck or a card by id, the counts over the live cards, and a
// deck's cards in the deck page's order, searched by their folded texts. Each answer is kept until what it is
// made from changes.
#include "DeckRead.h"
#include "Fold.h"
#include "LibraryMirror.h"
#include "LibraryPool.h"
#include "LibraryState.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace {

// The same shared list: the library's answer has not changed since (a deck's list is made anew, never
// changed in place).
bool same(const QList<Flashcard>& a, const QList<Flashcard>& b) {
    return a.size() == b.size() && a.constData() == b.constData();
}

// Spaces and tabs at either end, not line breaks.
QString trimBlanks(const QString& text) {
    qsizetype from = 0;
    qsizetype to = text.size();
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (from < to && blank(text.at(from)))
        ++from;
    while (to > from && blank(text.at(to - 1)))
        --to;
    return text.mid(from, to - from);
}

// Fewer cards than this are found sooner by their ids, as any card is, than through the index by deck.
constexpr qsizetype fewCards = 64;

// The prints of a deck's live cards whose whole card the library does not hold.
template <typename Caches>
std::vector<quint64> unheld(const Caches& c, const Mirror<CardFacts>& facts,
                            const std::vector<qsizetype>& places) {
    std::vector<quint64> prints;
    for (qsizetype at : places) {
        const quint64 print = facts.printAt(c.live[size_t(at)]);
        if (!c.wholeCards.contains(print)) prints.push_back(print);
    }
    return prints;
}

} // namespace

struct Library::DeckViews {
    // The counts, and the versions of the live cards and of the decks they were made from.
    quint64 statsCards = Caches::never;
    quint64 statsDecks = Caches::never;
    CardStats stats;

    // One deck's list.
    struct Listed {
        QList<Flashcard> source; // cards(in: deck) as it was when ordered
        QList<Flashcard> ordered;
        std::vector<DeckTexts> texts; // aligned with ordered
        QString query;                // folded, of the last search
        QList<Flashcard> found;
        std::vector<qsizetype> foundAt;    // indices into ordered
        std::shared_ptr<DeckRead> reading; // the deck's cards a worker reads, until taken
    };
    QHash<QString, Listed> decks;

    DeckViews() = default;
    DeckViews(const DeckViews&) = delete;
    DeckViews& operator=(const DeckViews&) = delete;
    // A worker still reading is waited for (one not begun is called off): it tells the library when done.
    ~DeckViews() {
        for (const Listed& listed : std::as_const(decks))
            if (listed.reading && listed.reading->started.exchange(true)) listed.reading->done.wait();
    }
};

std::optional<Deck> Library::deck(const QString& id) const {
    const Deck* found = findDeck(id);
    return found ? std::optional<Deck>(*found) : std::nullopt;
}

std::optional<Flashcard> Library::card(const QString& id) const {
    const Flashcard* found = findCard(id);
    if (!found || !found->isLive()) return std::nullopt;
    if (found->noteId) {
        const Note* note = findNote(*found->noteId);
        if (note && note->deletedAt) return std::nullopt;
    }
    return *found;
}

const CardStats& Library::cardStats() const {
    if (!deckViews) deckViews = std::make_shared<DeckViews>();
    DeckViews& v = *deckViews;
    fileLiveDecks();
    const Caches& c = *caches;
    if (v.statsCards == c.liveCardsVersion && v.statsDecks == tables->decks.generation()) return v.stats;

    // Over the packed schedules, not the cards: a change of one card makes the counts again.
    CardStats stats;
    stats.all = qint64(c.live.size());
    for (const Caches::Due& due : c.liveDue) {
        if (due.state == Schedule::newCard) ++stats.fresh;
        if (due.state == Schedule::review) ++stats.learned;
    }
    qint64 filed = 0;
    for (const Deck& d : liveDecks())
        if (const auto cards = c.cardsOfDeck.constFind(d.id); cards != c.cardsOfDeck.constEnd())
            filed += qint64(cards->size());
    stats.deckless = stats.all - filed;
    v.stats = stats;
    v.statsCards = c.liveCardsVersion;
    v.statsDecks = tables->decks.generation();
    return v.stats;
}

qsizetype Library::cardCount(const std::optional<QString>& in) const {
    prepareLiveCards();
    const Caches& c = *caches;
    if (!in) return qsizetype(c.live.size());
    fileLiveDecks();
    const auto places = c.cardsOfDeck.constFind(*in);
    return places != c.cardsOfDeck.constEnd() ? qsizetype(places->size()) : 0;
}

std::optional<double> Library::nextDue(double after) const {
    prepareLiveCards();
    const Caches& c = *caches;
    const QList<CardFacts>& facts = tables->cards().list();
    std::optional<double> next;
    for (size_t i = 0; i < c.liveDue.size(); ++i) {
        // A new card's schedule keeps its due time apart from the time it is filed by.
        const double due = c.liveDue[i].state == Schedule::newCard ? facts[c.live[i]].due : c.liveDue[i].time;
        if (due > after && (!next || due < *next)) next = due;
    }
    return next;
}

void Library::holdDeckCards(const QString& deckId) const {
    takeDeckRead(deckId);
    fileLiveDecks();
    Caches& c = *caches;
    if (c.deckCards.contains(deckId)) return;
    const auto places = c.cardsOfDeck.constFind(deckId);
    if (places == c.cardsOfDeck.cend()) return;
    std::vector<quint64> wanted = unheld(c, tables->cards(), *places);
    if (qsizetype(wanted.size()) < fewCards) return;
    // What this does not find is looked for by id when the deck's cards are listed.
    for (auto& [print, card] : readDeckRows(*db, deckId, wanted))
        c.wholeCards.insert(print, std::move(card));
}

void Library::takeDeckRead(const QString& deckId) const {
    if (!deckViews) return;
    const auto listed = deckViews->decks.find(deckId);
    if (listed == deckViews->decks.end() || !listed->reading) return;
    const std::shared_ptr<DeckRead> read = std::exchange(listed->reading, {});
    read->finish();
    fileLiveDecks();
    Caches& c = *caches;
    c.wholeCards.reserve(c.wholeCards.size() + qsizetype(read->decoded.size()));
    for (size_t at : read->decoded)
        c.wholeCards.insert(read->prints[at], std::move(*read->cards[at]));
    // Listed and ordered there, unless the cards changed meanwhile: then they are listed here from the
    // cards held.
    if (!read->whole || read->liveVersion != c.liveCardsVersion || c.deckCards.contains(deckId)) return;
    c.deckCards.insert(deckId, read->listed);
    listed->source = read->listed;
    listed->ordered = read->ordered;
    listed->texts = std::move(read->texts);
    listed->query.clear();
    listed->found = listed->ordered;
    listed->foundAt.clear();
}

Library::DeckHead Library::deckCardsAhead(const QString& deckId, qsizetype rows) {
    if (!deckViews) deckViews = std::make_shared<DeckViews>();
    fileLiveDecks();
    Caches& c = *caches;
    const auto whole = [&] {
        QList<Flashcard> all = deckCards(deckId);
        return DeckHead{all, all.size()};
    };
    const auto places = c.cardsOfDeck.constFind(deckId);
    if (places == c.cardsOfDeck.cend() || c.deckCards.contains(deckId) || qsizetype(places->size()) <= rows)
        return whole();
    DeckViews::Listed& listed = deckViews->decks[deckId];
    const Mirror<CardFacts>& facts = tables->cards();
    if (!listed.reading && qsizetype(unheld(c, facts, *places).size()) < fewCards) return whole();

    // The list's order from the facts, which hold what it is ordered by.
    struct Place {
        double createdAt;
        qsizetype facts;  // index into the facts
        qsizetype listed; // in cards(deck)
    };
    std::vector<Place> order;
    order.reserve(places->size());
    for (qsizetype at : *places) {
        const qsizetype i = c.live[size_t(at)];
        order.push_back({facts.list()[i].createdAt, i, qsizetype(order.size())});
    }
    std::sort(order.begin(), order.end(), [&facts](const Place& a, const Place& b) {
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        const QString& idA = facts.list()[a.facts].id;
        const QString& idB = facts.list()[b.facts].id;
        if (idA != idB) return idA < idB;
        return a.listed < b.listed; // as a stable sort leaves them
    });
    std::vector<qsizetype> first;
    first.reserve(size_t(rows));
    for (qsizetype k = 0; k < rows; ++k)
        first.push_back(order[size_t(k)].facts);
    holdWholeCards(first);
    DeckHead shown;
    shown.count = qsizetype(order.size());
    shown.cards.reserve(rows);
    for (qsizetype i : first)
        shown.cards.append(wholeCard(i));
    if (listed.reading) return shown;

    // The rest on a worker, which also lists and orders them and folds their texts.
    auto read = std::make_shared<DeckRead>();
    read->store = db;
    read->deckId = deckId;
    read->liveVersion = c.liveCardsVersion;
    read->prints.reserve(order.size());
    read->listedAt.reserve(order.size());
    for (size_t k = 0; k < order.size(); ++k) {
        const quint64 print = facts.printAt(order[k].facts);
        read->prints.push_back(print);
        read->listedAt.push_back(order[k].listed);
        if (const auto held = c.wholeCards.constFind(print); held != c.wholeCards.cend())
            read->held.emplace_back(k, *held);
    }
    listed.reading = read;
    startOnPool([this, read] {
        if (read->started.exchange(true)) return; // taken, or called off
        // Told while the library waits for a reading begun, so it is still there.
        read->run([this, read] {
            QMetaObject::invokeMethod(
                this,
                [this, read] {
                    const auto listed = deckViews->decks.constFind(read->deckId);
                    if (listed == deckViews->decks.cend() || listed->reading != read) return;
                    takeDeckRead(read->deckId);
                    Q_EMIT deckCardsRead(read->deckId);
                },
                Qt::QueuedConnection);
        });
    });
    return shown;
}

QList<Flashcard> Library::deckCards(const QString& deckId, const QString& matching) const {
    if (!deckViews) deckViews = std::make_shared<DeckViews>();
    DeckViews::Listed& listed = deckViews->decks[deckId];
    holdDeckCards(deckId);
    const QList<Flashcard> source = cards(deckId);
    if (!same(listed.source, source)) {
        // Ordered again; the texts already folded are kept for the cards whose texts are the same.
        QHash<QString, qsizetype> before;
        before.reserve(listed.ordered.size());
        for (qsizetype i = 0; i < listed.ordered.size(); ++i)
            before.insert(listed.ordered[i].id, i);
        // A stable sort of places, not of the cards: each card is copied once, into its place.
        std::vector<qsizetype> order(size_t(source.size()));
        std::iota(order.begin(), order.end(), qsizetype(0));
        std::stable_sort(order.begin(), order.end(),
                         [&source](qsizetype a, qsizetype b) { return listedBefore(source[a], source[b]); });
        QList<Flashcard> ordered;
        ordered.reserve(source.size());
        for (qsizetype at : order)
            ordered.append(source[at]);
        std::vector<DeckTexts> texts(size_t(ordered.size()));
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const Flashcard& card = ordered[i];
            DeckTexts& t = texts[size_t(i)];
            const qsizetype old = before.value(card.id, -1);
            if (old >= 0 && listed.texts[size_t(old)].front == card.front &&
                listed.texts[size_t(old)].back == card.back) {
                t = std::move(listed.texts[size_t(old)]);
                continue;
            }
            t.front = card.front;
            t.back = card.back;
        }
        listed.source = source;
        listed.ordered = std::move(ordered);
        listed.texts = std::move(texts);
        listed.query.clear();
        listed.found = listed.ordered;
        listed.foundAt.clear();
    }

    const QString query = Fold::text(trimBlanks(matching));
    if (query.isEmpty()) return listed.ordered;
    if (query == listed.query) return listed.found;

    std::vector<DeckTexts*> unfolded;
    for (DeckTexts& t : listed.texts)
        if (!t.folded) unfolded.push_back(&t);
    parallelFor(unfolded.size(), [&](size_t k) {
        DeckTexts& t = *unfolded[k];
        t.foldedFront = Fold::text(t.front);
        t.foldedBack = Fold::text(t.back);
        t.folded = true;
    });
    // A query that holds the last one (a letter typed on) is looked for among what that one found.
    std::vector<qsizetype> among;
    if (!listed.query.isEmpty() && query.contains(listed.query)) {
        among = std::move(listed.foundAt);
    } else {
        among.resize(size_t(listed.ordered.size()));
        std::iota(among.begin(), among.end(), qsizetype(0));
    }
    const QStringMatcher needle(query);
    std::vector<char> hit(among.size());
    parallelFor(among.size(), [&](size_t k) {
        const DeckTexts& t = listed.texts[size_t(among[k])];
        hit[k] = needle.indexIn(t.foldedFront) >= 0 || needle.indexIn(t.foldedBack) >= 0;
    });
    const qsizetype hits = std::count(hit.begin(), hit.end(), char(1));
    QList<Flashcard> found;
    found.reserve(hits);
    listed.foundAt.clear();
    listed.foundAt.reserve(size_t(hits));
    for (size_t k = 0; k < among.size(); ++k) {
        if (!hit[k]) continue;
        found.append(listed.ordered[among[k]]);
        listed.foundAt.push_back(among[k]);
    }
    listed.query = query;
    listed.found = found;
    return found;
}
