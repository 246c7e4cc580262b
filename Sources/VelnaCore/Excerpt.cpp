#include "Excerpt.h"

#include <QTextBoundaryFinder>

namespace {

// White_Space scalars, all in the BMP, plus the zero-width no-break space. U+200B and U+FFFC are not gaps.
bool isGap(char16_t u) {
    if (u > 0x20 && u < 0x85) return false;
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000 || u == 0xFEFF;
}

// Appends the squeezed text; a gap never splits a surrogate pair, since surrogates are never gaps. Written
// through a pointer into room made once: the squeezed text is never longer than the text.
void appendSqueezed(QStringView text, QString& out) {
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char16_t* const first = reinterpret_cast<char16_t*>(out.data()) + start;
    char16_t* at = first;
    bool pendingGap = false;
    for (const char16_t* p = text.utf16(), *end = p + text.size(); p < end; ++p) {
        if (isGap(*p)) {
            pendingGap = true;
            continue;
        }
        if (pendingGap && at > first) *at++ = u' ';
        pendingGap = false;
        *at++ = *p;
    }
    out.truncate(start + (at - first));
}

} // namespace

QString Excerpt::squeeze(const QString& text) {
    QString out;
    out.reserve(text.size());
    appendSqueezed(text, out);
    return out;
}

QString Excerpt::cut(const QString& text, qsizetype maxUnits) {
    if (text.size() <= maxUnits) return text;
    qsizetype length = maxUnits;
    if (length > 0 && text[length - 1].isHighSurrogate() && text[length].isLowSurrogate()) --length;
    return text.left(length);
}

QString Excerpt::firstCharacters(const QString& text, qsizetype count) {
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (qsizetype seen = 0; seen < count; ++seen) {
        const qsizetype next = characters.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

Excerpt::Fields Excerpt::of(const QString& text) {
    Fields fields;
    // The squeezed text in one pass, kept only as far as its cut looks: a space goes before each word but
    // the first, so the words are counted as they begin.
    QString head(qMin(text.size(), searchTextMax + 1), Qt::Uninitialized);
    char16_t* const first = reinterpret_cast<char16_t*>(head.data());
    char16_t* const limit = first + head.size();
    char16_t* at = first;
    qint64 words = 0;
    bool inWord = false;
    const QStringView all(text);
    for (const char16_t* p = all.utf16(), *end = p + all.size(); p < end; ++p) {
        if (isGap(*p)) {
            inWord = false;
            continue;
        }
        if (!inWord) {
            inWord = true;
            if (words++ > 0 && at < limit) *at++ = u' ';
        }
        if (at < limit) *at++ = *p;
    }
    head.truncate(at - first);
    fields.searchText = cut(head, searchTextMax);
    fields.wordCount = words;

    // One line per non-empty line of the body; lines past the cut are not looked at.
    QString preview;
    for (qsizetype start = 0; start <= all.size();) {
        qsizetype stop = all.indexOf(u'\n', start);
        if (stop < 0) stop = all.size();
        const qsizetype mark = preview.size();
        if (mark > 0) preview.append(QLatin1Char('\n'));
        const qsizetype lineStart = preview.size();
        appendSqueezed(all.sliced(start, stop - start), preview);
        if (preview.size() == lineStart) preview.truncate(mark); // empty once squeezed: dropped
        if (preview.size() > previewMax) break;
        start = stop + 1;
    }
    fields.preview = cut(preview, previewMax);
    return fields;
}
