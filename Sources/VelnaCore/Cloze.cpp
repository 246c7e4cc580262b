#include "Cloze.h"

#include <unicode/uchar.h>
#include <vector>

namespace {
// Where a two-unit text next starts at or after each position. Positions past the end, and the end itself,
// answer `none`, the line's length: a caller never mistakes "not found" for a match at a real position,
// and never reads outside the table.
class NextPair {
public:
    NextPair(QStringView s, char16_t a, char16_t b) : none(s.size()), next(size_t(s.size()), s.size()) {
        for (qsizetype p = none - 2; p >= 0; --p)
            next[size_t(p)] = s[p] == a && s[p + 1] == b ? p : next[size_t(p + 1)];
    }
    qsizetype from(qsizetype p) const { return p < none ? next[size_t(p)] : none; }
    bool startsAt(qsizetype p) const { return p < none && next[size_t(p)] == p; }

    const qsizetype none;

private:
    std::vector<qsizetype> next;
};

// The end of the run of decimal digits (any script) starting at p.
qsizetype digitsEnd(QStringView s, qsizetype p) {
    const qsizetype n = s.size();
    while (p < n) {
        char32_t c = s[p].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && p + 1 < n && s[p + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(s[p].unicode(), s[p + 1].unicode());
            width = 2;
        }
        if (!u_isdigit(UChar32(c))) break;
        p += width;
    }
    return p;
}
} // namespace

QList<Cloze::Match> Cloze::matches(QStringView s) {
    QList<Match> found;
    const qsizetype n = s.size();
    if (n < 9 || !s.contains(u"{{c")) return found; // the shortest deletion is {{c1::a}}
    const NextPair close(s, u'}', u'}');
    const NextPair colons(s, u':', u':');

    qsizetype i = 0;
    while (i + 9 <= n) {
        if (s[i] != u'{' || s[i + 1] != u'{' || s[i + 2] != u'c') {
            ++i;
            continue;
        }
        const qsizetype digits = digitsEnd(s, i + 3);
        if (digits == i + 3 || !colons.startsAt(digits)) {
            ++i;
            continue;
        }
        const qsizetype answer = digits + 2;
        // The lazy answer ends at the first place where either "}}" closes it, or "::" starts a hint that
        // some later "}}" closes. Without any "}}" past the answer's first character no later start can
        // match either: every later start puts its answer further right.
        const qsizetype end = close.from(answer + 1);
        if (end == close.none) break;
        Match m;
        m.number = {i + 3, digits};
        const qsizetype hint = colons.from(answer + 1);
        const qsizetype hintEnd = close.from(hint + 3);
        if (hint < end && hintEnd != close.none) {
            m.answer = {answer, hint};
            m.hint = Span{hint + 2, hintEnd};
            m.whole = {i, hintEnd + 2};
        } else {
            m.answer = {answer, end};
            m.whole = {i, end + 2};
        }
        found.append(m);
        i = m.whole.end;
    }
    return found;
}

std::optional<qint64> Cloze::number(QStringView digits) {
    if (digits.isEmpty()) return std::nullopt;
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, c.unicode() - u'0', &value))
            return std::nullopt;
    }
    return value;
}
