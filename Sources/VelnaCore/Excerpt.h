#pragma once
// The derived text fields of a note: preview, search text and word count.

#include <QString>

namespace Excerpt {
inline constexpr qsizetype previewMax = 160;
inline constexpr qsizetype searchTextMax = 20000;

struct Fields {
    QString preview;
    QString searchText;
    qint64 wordCount = 0;
    bool operator==(const Fields&) const = default;
};

// From the plain text of a body (lines joined by line feeds).
Fields of(const QString& text);
// Drops leading and trailing gaps and turns each inner run of gaps into one space.
QString squeeze(const QString& text);
// The first maxUnits UTF-16 units of the text, one unit fewer where the cut would split a surrogate pair.
QString cut(const QString& text, qsizetype maxUnits);
// The first count characters as the user sees them (a letter with its combining marks is one); the whole
// text when it has fewer.
QString firstCharacters(const QString& text, qsizetype count);
} // namespace Excerpt
