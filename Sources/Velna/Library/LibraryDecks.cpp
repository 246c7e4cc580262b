// What the flashcard pages ask while drawing: a deck or a card by id, the counts over the live cards, and a
// deck's cards in the deck page's order, searched by their folded texts. Each answer is kept until what it is
// made from changes.
#include "Fold.h"
#include "LibraryMirror.h"
#include "LibraryState.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// One card's texts as searching needs them.
struct Texts {
    QString front;
    QString back;
    bool folded = false;
    QString foldedFront;
    QString foldedBack;
};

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
        std::vector<Texts> texts; // aligned with ordered
        QString query;            // folded, of the last search
        QList<Flashcard> found;
        std::vector<qsizetype> foundAt; // indices into ordered
    };
    QHash<QString, Listed> decks;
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
    prepareLiveCards();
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
    const auto places = c.cardsOfDeck.constFind(*in);
    return places != c.cardsOfDeck.constEnd() ? qsizetype(places->size()) : 0;
}

std::optional<double> Library::nextDue(double after) const {
    prepareLiveCards();
    std::optional<double> next;
    for (const Caches::Due& due : caches->liveDue)
        if (due.due > after && (!next || due.due < *next)) next = due.due;
    return next;
}

QList<Flashcard> Library::deckCards(const QString& deckId, const QString& matching) const {
    if (!deckViews) deckViews = std::make_shared<DeckViews>();
    DeckViews::Listed& listed = deckViews->decks[deckId];
    const QList<Flashcard> source = cards(deckId);
    if (!same(listed.source, source)) {
        // Ordered again; the texts already folded are kept for the cards whose texts are the same.
        QHash<QString, qsizetype> before;
        before.reserve(listed.ordered.size());
        for (qsizetype i = 0; i < listed.ordered.size(); ++i)
            before.insert(listed.ordered[i].id, i);
        QList<Flashcard> ordered = source;
        std::stable_sort(ordered.begin(), ordered.end(), [](const Flashcard& a, const Flashcard& b) {
            if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
            return a.id < b.id;
        });
        std::vector<Texts> texts(size_t(ordered.size()));
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const Flashcard& card = ordered[i];
            Texts& t = texts[size_t(i)];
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

    std::vector<Texts*> unfolded;
    for (Texts& t : listed.texts)
        if (!t.folded) unfolded.push_back(&t);
    parallelFor(unfolded.size(), [&](size_t k) {
        Texts& t = *unfolded[k];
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
        const Texts& t = listed.texts[size_t(among[k])];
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
