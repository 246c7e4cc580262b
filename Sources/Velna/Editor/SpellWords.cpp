/*
 * Picks out of a paragraph the words to spell-check and tells which script a text starts in.
 * words() first marks the address runs, then walks the Unicode word boundaries and keeps a word
 * that overlaps no such run and passes worthChecking(). language() and inScriptOf() both go by the
 * first letter, so a text without letters is English to the one and in no script to the other.
 */
#include "SpellWords.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// The code point at `i`, stepping `i` over a surrogate pair.
char32_t codePoint(QStringView text, qsizetype& i) {
    // On a pair `i` is left on the low half, so the caller's own ++i reaches the next character.
    const QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
        return QChar::surrogateToUcs4(c, text[++i]);
    return c.unicode();
}

std::optional<char32_t> firstLetter(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = codePoint(text, i);
        if (QChar::isLetter(c)) return c;
    }
    return std::nullopt;
}

// A digit, dot or underscore anywhere rules the word out. "NATO" fails for want of a lower-case
// letter, "a" for having one letter; "iOS" passes by its i.
bool worthChecking(QStringView word) {
    int letters = 0;
    bool lower = false;
    for (qsizetype i = 0; i < word.size(); ++i) {
        const char32_t c = codePoint(word, i);
        if (QChar::isNumber(c) || c == u'.' || c == u'_') return false;
        if (!QChar::isLetter(c)) continue;
        ++letters;
        // Scripts without case count as lower case: only Latin-like capitals make an acronym.
        if (!QChar::isUpper(c)) lower = true;
    }
    return letters >= 2 && lower;
}

// Runs of text between spaces that are web or mail addresses, or anything joined by a dot (domains, file
// names, abbreviations): their pieces are no words.
QList<std::pair<int, int>> addresses(QStringView text) {
    QList<std::pair<int, int>> out;
    const auto wordy = [](QChar c) { return c.isLetterOrNumber(); };
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i].isSpace())
            ++i;
        const qsizetype start = i;
        bool address = false;
        for (; i < text.size() && !text[i].isSpace(); ++i) {
            const QChar c = text[i];
            // A dot counts only between letters or digits: "e.g." is skipped for its first dot,
            // while the full stop in "end." leaves the word to be checked.
            if (c == u'@' || (c == u':' && text.mid(i).startsWith(u"://")) ||
                (c == u'.' && i > start && i + 1 < text.size() && wordy(text[i - 1]) && wordy(text[i + 1])))
                address = true;
        }
        if (address) out.append({int(start), int(i)});
    }
    return out;
}

} // namespace

namespace SpellWords {

QList<Word> words(QStringView text) {
    QList<Word> out;
    if (text.isEmpty()) return out;
    const QList<std::pair<int, int>> skipped = addresses(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text.data(), text.size());
    qsizetype start = -1;
    for (qsizetype at = finder.position(); at >= 0; at = finder.toNextBoundary()) {
        const QTextBoundaryFinder::BoundaryReasons reasons = finder.boundaryReasons();
        // One boundary can end a word and start the next, so the end is handled before `start` is
        // overwritten.
        if ((reasons & QTextBoundaryFinder::EndOfItem) && start >= 0) {
            const Word word{int(start), int(at - start)};
            const bool inAddress = std::any_of(skipped.cbegin(), skipped.cend(), [&](const auto& span) {
                // Half-open ranges: a word at 4..7 does not meet a span at 7..12.
                return word.start < span.second && span.first < word.start + word.length;
            });
            if (!inAddress && worthChecking(text.mid(word.start, word.length))) out.append(word);
            start = -1;
        }
        if (reasons & QTextBoundaryFinder::StartOfItem) start = at;
    }
    return out;
}

Lang language(QStringView text) {
    const std::optional<char32_t> letter = firstLetter(text);
    return letter && QChar::script(*letter) == QChar::Script_Arabic ? Lang::ar : Lang::en;
}

bool inScriptOf(QStringView word, Lang lang) {
    const std::optional<char32_t> letter = firstLetter(word);
    if (!letter) return false;
    return QChar::script(*letter) == (lang == Lang::ar ? QChar::Script_Arabic : QChar::Script_Latin);
}

} // namespace SpellWords
