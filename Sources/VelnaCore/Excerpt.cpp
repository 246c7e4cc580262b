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

// Appends the squeezed text; a gap never splits a surrogate pair, since surrogates are never gaps.
void appendSqueezed(QStringView text, QString& out) {
    const qsizetype start = out.size();
    bool pendingGap = false;
    for (const QChar c : text) {
        if (isGap(c.unicode())) {
            pendingGap = true;
            continue;
        }
        if (pendingGap && out.size() > start) out.append(QLatin1Char(' '));
        pendingGap = false;
        out.append(c);
    }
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
    const QString squeezed = squeeze(text);
    fields.searchText = cut(squeezed, searchTextMax);
    fields.wordCount = squeezed.isEmpty() ? 0 : squeezed.count(QLatin1Char(' ')) + 1;

    // One line per non-empty line of the body; lines past the cut are not looked at.
    QString preview;
    const QStringView all(text);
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
