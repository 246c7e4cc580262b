#pragma once
// The shipped typefaces: Rubik for interface text, Playpen Sans (with Playpen Sans Arabic for Arabic
// letters) for titles; Rubik Figures, Rubik's tabular digits alone, for numbers. Sizes are in points, which
// are logical pixels here.

#include <QFont>
#include <QString>
#include <QStringList>

namespace Fonts {
// Registers the compiled-in font files for this process, once, before any view asks for a font.
// Faces that fail to load are skipped silently.
void registerFonts();

// The font files of `folder` that get registered: entries whose extension is exactly "ttf", in listing order.
QStringList fontFiles(const QString& folder);

// Interface text. Only bold, extra bold and black give the bold face, demibold the semibold face and
// medium the medium face; every other weight gives the regular face. Falls back to the system font.
QFont text(qreal size, QFont::Weight weight = QFont::Normal);

// Counts and other numbers: the text face with digits of one width, so that a number changing in place
// leaves what stands beside it still. Only the digits differ from text(); without the numeric face it is
// text().
QFont figures(qreal size, QFont::Weight weight = QFont::Normal);

// Titles, with `weight` on the 100-900 scale: 700 and up bold, 600 semibold, 500 medium, else regular.
// Arabic letters come from Playpen Sans Arabic of the same weight, anything else missing from Rubik.
QFont display(qreal size, qreal weight = 400);
} // namespace Fonts
