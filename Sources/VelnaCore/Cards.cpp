#include "Cards.h"

#include "Cloze.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <limits>
#include <unicode/uchar.h>
#include <vector>

namespace {
const QString ellipsis = QStringLiteral("[\u2026]");

// Keeps the first draft of each key.
struct Drafts {
    QList<DraftCard> list;
    QSet<QString> seen;

    void add(Flashcard::Kind kind, QString front, QString back, QString key) {
        if (seen.contains(key)) return;
        seen.insert(key);
        list.append(DraftCard{kind, std::move(front), std::move(back), std::move(key)});
    }
};

void clozeCards(const QString& line, const QList<Cloze::Match>& matches, Drafts& drafts) {
    std::vector<std::optional<qint64>> numbers;
    numbers.reserve(size_t(matches.size()));
    for (const auto& m : matches)
        numbers.push_back(Cloze::number(QStringView(line).sliced(m.number.start, m.number.size())));
    std::vector<qint64> distinct;
    for (const auto& n : numbers)
        if (n) distinct.push_back(*n);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());

    const auto piece = [&](Cloze::Span span) { return QStringView(line).sliced(span.start, span.size()); };
    for (const qint64 n : distinct) {
        QString front, back;
        qsizetype cursor = 0;
        for (qsizetype i = 0; i < matches.size(); ++i) {
            const auto& m = matches[i];
            const auto prefix = QStringView(line).sliced(cursor, m.whole.start - cursor);
            const auto answer = piece(m.answer);
            front += prefix;
            if (numbers[size_t(i)] == n) {
                if (m.hint) {
                    front += u'[';
                    front += piece(*m.hint);
                    front += u']';
                } else {
                    front += ellipsis;
                }
            } else {
                front += answer;
            }
            back += prefix;
            back += answer;
            cursor = m.whole.end;
        }
        const auto rest = QStringView(line).sliced(cursor);
        front = Cards::norm(front.append(rest));
        back = Cards::norm(back.append(rest));
        const QString key = Cards::stableHash(QStringLiteral("cloze") + front + QChar(0) + back + QChar(0) +
                                              QString::number(n));
        drafts.add(Flashcard::Kind::cloze, std::move(front), std::move(back), key);
    }
}

void basicCard(const QString& line, Drafts& drafts) {
    const qsizetype p = line.indexOf(u"::");
    if (p <= 0 || p >= line.size() - 2) return;
    QString front = Cards::norm(QStringView(line).first(p));
    QString back = Cards::norm(QStringView(line).sliced(p + 2));
    if (front.isEmpty() || back.isEmpty()) return;
    const QString key = Cards::stableHash(QStringLiteral("basic") + front + QChar(0) + back + QChar(0));
    drafts.add(Flashcard::Kind::basic, std::move(front), std::move(back), key);
}

// The Unicode White_Space characters, all in the Basic Multilingual Plane.
bool isWhiteSpace(char16_t c) {
    if (c < 0x80) return c == u' ' || (c >= u'\t' && c <= u'\r');
    return u_isUWhiteSpace(c);
}

// Base 36, lower case, left-padded to 7 digits: the widest a 32-bit value gets.
void appendBase36(quint32 x, QString& into) {
    QChar digits[7];
    for (int i = 6; i >= 0; --i) {
        const int d = int(x % 36);
        digits[i] = QChar(d < 10 ? u'0' + d : u'a' + d - 10);
        x /= 36;
    }
    into.append(digits, 7);
}

struct Entry {
    double key; // due or createdAt; NaN sorts last so the order stays strict
    const Flashcard* card;
};

// By key, then id; cards equal in both keep their given order (their addresses in the list), so this total
// order gives what a stable sort would without its buffer.
bool entryLess(const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.card->id != b.card->id) return Cards::idBefore(a.card->id, b.card->id);
    return a.card < b.card;
}

Entry entry(double key, const Flashcard& card) {
    return {std::isnan(key) ? std::numeric_limits<double>::infinity() : key, &card};
}

// A text's characters share a cache line with its reference count, which the copy touches.
void prefetchText(const QString& s) {
    __builtin_prefetch(s.constData());
}

// Copies the first count cards. Sorted entries visit the records, and the texts they share, out of memory
// order: fetch a record ahead, and the texts of a record nearer, so that the copies rarely wait.
// Moves the records out instead of copying them when `move` is set: the caller owns the list they are in.
void appendCards(const std::vector<Entry>& entries, size_t count, QList<Flashcard>& into, bool move) {
    constexpr size_t recordAhead = 16, textsAhead = 8;
    for (size_t i = 0; i < count; ++i) {
        if (i + recordAhead < count) {
            const Flashcard* r = entries[i + recordAhead].card;
            __builtin_prefetch(r);
            __builtin_prefetch(&r->front);
            __builtin_prefetch(&r->schedule);
        }
        if (i + textsAhead < count) {
            const Flashcard& c = *entries[i + textsAhead].card;
            prefetchText(c.id);
            prefetchText(c.front);
            prefetchText(c.back);
            if (c.noteId) prefetchText(*c.noteId);
        }
        if (move)
            into.append(std::move(*const_cast<Flashcard*>(entries[i].card)));
        else
            into.append(*entries[i].card);
    }
}
} // namespace

// Ids made here compare the same by code point as by UTF-16 unit; the two differ only above the surrogates.
bool Cards::idBefore(QStringView a, QStringView b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y) continue;
        const auto rank = [](char16_t u) { return u >= 0xE000 ? u - 0x800 : u >= 0xD800 ? u + 0x2000 : u; };
        return rank(x) < rank(y);
    }
    return a.size() < b.size();
}

QString Cards::norm(QStringView text) {
    QString out(text.size(), Qt::Uninitialized);
    QChar* d = out.data();
    qsizetype n = 0;
    bool gap = false;
    for (const QChar c : text) {
        if (isWhiteSpace(c.unicode())) {
            gap = n > 0;
            continue;
        }
        if (gap) d[n++] = u' ';
        gap = false;
        d[n++] = c;
    }
    out.truncate(n);
    return out;
}

QString Cards::stableHash(QStringView text) {
    quint32 h1 = 0x811C9DC5u, h2 = 0xC9DC5118u;
    for (const QChar c : text) {
        h1 = (h1 ^ c.unicode()) * 0x01000193u;
        h2 = (h2 ^ c.unicode()) * 0x85EBCA6Bu;
    }
    QString key;
    key.reserve(14);
    appendBase36(h1, key);
    appendBase36(h2, key);
    return key;
}

QList<DraftCard> Cards::extract(QStringView text) {
    Drafts drafts;
    qsizetype start = 0;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        QString raw = text.sliced(start, end - start).toString();
        raw.remove(u'\r');
        const QString line = norm(raw);
        start = end + 1;
        if (line.isEmpty()) continue;
        const auto matches = Cloze::matches(line);
        if (!matches.isEmpty())
            clozeCards(line, matches, drafts);
        else
            basicCard(line, drafts);
    }
    return drafts.list;
}

namespace {
QList<Flashcard> queueFrom(const QList<Flashcard>& cards, double now, qint64 newPerDay, qint64 newSeenToday,
                           std::optional<double> reviewCutoff, bool move) {
    const double cutoff = reviewCutoff.value_or(now);
    std::vector<Entry> learning, review, fresh;
    learning.reserve(size_t(cards.size()));
    review.reserve(size_t(cards.size()));
    fresh.reserve(size_t(cards.size()));
    const Flashcard* const first = cards.constData();
    const qsizetype count = cards.size();
    for (qsizetype i = 0; i < count; ++i) {
        const Flashcard& card = first[i];
        // Reading 100,000 records is bound by memory latency: each spans several cache lines.
        if (i + 16 < count) {
            const Flashcard& ahead = first[i + 16];
            __builtin_prefetch(&ahead.schedule.due);
            __builtin_prefetch(&ahead.schedule.state);
            __builtin_prefetch(&ahead.deletedAt);
        }
        if (!card.isLive()) continue;
        const Schedule& s = card.schedule;
        switch (s.state) {
        case Schedule::newCard:
            fresh.push_back(entry(card.createdAt, card));
            break;
        case Schedule::learning:
        case Schedule::relearning:
            if (s.due <= now) learning.push_back(entry(s.due, card));
            break;
        case Schedule::review:
            if (s.due <= cutoff) review.push_back(entry(s.due, card));
            break;
        default:
            break; // no known state: never asked
        }
    }
    std::sort(learning.begin(), learning.end(), entryLess);
    std::sort(review.begin(), review.end(), entryLess);

    qint64 room = 0;
    if (newPerDay > newSeenToday && __builtin_sub_overflow(newPerDay, newSeenToday, &room))
        room = std::numeric_limits<qint64>::max();
    // Only the oldest few new cards are taken: select them, then order just those.
    const auto taken = std::ptrdiff_t(room > 0 ? std::min(quint64(room), quint64(fresh.size())) : 0);
    if (taken > 0 && taken < std::ptrdiff_t(fresh.size()))
        std::nth_element(fresh.begin(), fresh.begin() + taken, fresh.end(), entryLess);
    std::sort(fresh.begin(), fresh.begin() + taken, entryLess);

    QList<Flashcard> queued;
    queued.reserve(qsizetype(learning.size() + review.size()) + taken);
    appendCards(learning, learning.size(), queued, move);
    appendCards(review, review.size(), queued, move);
    appendCards(fresh, size_t(taken), queued, move);
    return queued;
}
} // namespace

QList<Flashcard> Cards::queue(const QList<Flashcard>& cards, double now, qint64 newPerDay,
                              qint64 newSeenToday, std::optional<double> reviewCutoff) {
    return queueFrom(cards, now, newPerDay, newSeenToday, reviewCutoff, false);
}

QList<Flashcard> Cards::queue(QList<Flashcard>&& cards, double now, qint64 newPerDay, qint64 newSeenToday,
                              std::optional<double> reviewCutoff) {
    cards.detach(); // the records moved out must be this list's own
    return queueFrom(cards, now, newPerDay, newSeenToday, reviewCutoff, true);
}
