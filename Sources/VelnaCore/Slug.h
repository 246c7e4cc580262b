#pragma once
// The address a note's public page is suggested under, made from its title.

#include <QString>

namespace Slug {

inline constexpr qsizetype maxCharacters = 60;

// The title's words joined by "-": compatibility-normalised, trimmed, lower-cased, tatweel dropped; a word is
// a run of decimal digits of any script and alphabetic letters up to U+024F, of Arabic (U+0600 to U+06FF) and
// of Arabic Supplement (U+0750 to U+077F). At most 60 characters as the user sees them, never ending in "-".
// Empty when the title has no such letters.
QString from(const QString& title);

} // namespace Slug
