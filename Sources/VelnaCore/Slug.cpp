/*
 * Turns a title into a slug: compatibility-normalized, trimmed and lower-cased text is split into
 * words, which are joined by single hyphens and cut to a maximum length. "Notes, 2nd draft" gives
 * "notes-2nd-draft". A title without a usable character gives an empty string.
 */
#include "Slug.h"

#include "Excerpt.h"

#include <QList>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace {

constexpr char32_t tatweel = 0x0640;

// Spaces (general category Zs) and tabs.
bool isBlank(char32_t c) {
    return c == u'\t' || u_charType(UChar32(c)) == U_SPACE_SEPARATOR;
}

bool joinsWord(char32_t c) {
    const UChar32 scalar = UChar32(c);
    // Decimal digits of every script pass; letters must also lie in one of the ranges below.
    if (u_getIntPropertyValue(scalar, UCHAR_NUMERIC_TYPE) == U_NT_DECIMAL) return true;
    if (!u_hasBinaryProperty(scalar, UCHAR_ALPHABETIC)) return false;
    return (c >= 0x41 && c <= 0x24F) || (c >= 0x600 && c <= 0x6FF) || (c >= 0x750 && c <= 0x77F);
}

QString trimmedBlanks(const QString& text) {
    const QList<uint> scalars = text.toUcs4();
    qsizetype start = 0, end = scalars.size();
    while (start < end && isBlank(scalars[start]))
        ++start;
    while (end > start && isBlank(scalars[end - 1]))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData()) + start, end - start);
}

// Full lower-case mapping, the same in every locale.
QString lowered(const QString& text) {
    icu::UnicodeString units(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    units.toLower(icu::Locale::getRoot());
    // The length is read back from the result, since full lower-casing can change it.
    return QString(reinterpret_cast<const QChar*>(units.getBuffer()), units.length());
}

} // namespace

QString Slug::from(const QString& title) {
    const QString text = lowered(trimmedBlanks(title.normalized(QString::NormalizationForm_KC)));
    QString joined, word;
    const auto endWord = [&] {
        // A run of separators, as in ", ", ends the word once and then finds nothing to add, so
        // hyphens never double.
        if (word.isEmpty()) return;
        if (!joined.isEmpty()) joined.append(u'-');
        joined.append(word);
        word.clear();
    };
    for (const char32_t c : text.toUcs4()) {
        // Skipped rather than treated as a separator, so a stretched word stays whole.
        if (c == tatweel) continue;
        if (joinsWord(c))
            word.append(QString::fromUcs4(&c, 1));
        else
            endWord();
    }
    // The last word has no separator after it to end it.
    endWord();
    QString cut = Excerpt::firstCharacters(joined, maxCharacters);
    // The cut can fall just after a hyphen, which would otherwise end the slug.
    while (cut.endsWith(u'-'))
        cut.chop(1);
    return cut;
}
