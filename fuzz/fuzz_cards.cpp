// Note text from outside (typed, imported or synced): the cards found in it are well formed and keyed, the
// cloze scanner stays inside each line and agrees with the backtracking pattern, and line ends written as
// CR LF find the same cards.

#include "Cards.h"
#include "Cloze.h"
#include "ClozeReference.h"
#include "FuzzInput.h"

#include <QSet>

#include <unicode/uchar.h>

namespace {
bool isKey(const QString& key) {
    if (key.size() != 14) return false;
    for (const QChar c : key)
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))) return false;
    return true;
}

QString show(const Cloze::Match& m) {
    QString text = QStringLiteral("[%1,%2) number [%3,%4) answer [%5,%6)")
                       .arg(m.whole.start)
                       .arg(m.whole.end)
                       .arg(m.number.start)
                       .arg(m.number.end)
                       .arg(m.answer.start)
                       .arg(m.answer.end);
    if (m.hint) text += QStringLiteral(" hint [%1,%2)").arg(m.hint->start).arg(m.hint->end);
    return text;
}

QString show(const QList<Cloze::Match>& matches) {
    QStringList texts;
    for (const auto& m : matches)
        texts << show(m);
    return texts.join(u"; ");
}

// The reference engine's Unicode tables are older than ICU's: characters assigned since then (digits among
// them) are left out of the comparison.
bool knownToBoth(const QString& line) {
    for (const char32_t c : line.toUcs4()) {
        UVersionInfo age;
        u_charAge(UChar32(c), age);
        if (age[0] > 14) return false;
    }
    return true;
}

void checkScanner(const QString& line) {
    const auto matches = Cloze::matches(line);
    qsizetype previous = 0;
    for (const auto& m : matches) {
        const bool inside = previous <= m.whole.start && m.whole.start + 3 == m.number.start &&
                            m.number.start < m.number.end && m.number.end + 2 == m.answer.start &&
                            m.answer.start < m.answer.end && m.whole.end <= line.size() &&
                            (m.hint ? m.answer.end + 2 == m.hint->start && m.hint->start < m.hint->end &&
                                          m.hint->end + 2 == m.whole.end
                                    : m.answer.end + 2 == m.whole.end);
        FUZZ_CHECK(inside, line + "\n" + show(m));
        previous = m.whole.end;
    }
    // The backtracking engine is slow on long hostile lines (short ones show every shape), and refuses text
    // with a lone surrogate.
    if (line.size() <= 128 && line.isValidUtf16() && knownToBoth(line)) {
        const auto expected = clozeReferenceMatches(line);
        FUZZ_CHECK(matches == expected,
                   line + "\nscanner:   " + show(matches) + "\nreference: " + show(expected));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = fuzzText(data, size);
    const QList<DraftCard> drafts = Cards::extract(text);
    QSet<QString> keys;
    for (const DraftCard& d : drafts) {
        const QString detail = text + "\nfront: " + d.front + "\nback: " + d.back;
        // A cloze's back may be empty: an answer of white space only still makes its card.
        FUZZ_CHECK(!d.front.isEmpty() && (d.kind == Flashcard::Kind::cloze || !d.back.isEmpty()), detail);
        FUZZ_CHECK(Cards::norm(d.front) == d.front && Cards::norm(d.back) == d.back, detail);
        FUZZ_CHECK(isKey(d.key), detail);
        FUZZ_CHECK(!keys.contains(d.key), detail);
        keys.insert(d.key);
        if (d.kind == Flashcard::Kind::basic)
            FUZZ_CHECK(d.key == Cards::stableHash("basic" + d.front + QChar(0) + d.back + QChar(0)), detail);
    }

    for (QString line : text.split(u'\n')) {
        line.remove(u'\r');
        checkScanner(Cards::norm(line));
    }

    QString crlf = text;
    crlf.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    FUZZ_CHECK(Cards::extract(crlf) == drafts, text);
    return 0;
}
