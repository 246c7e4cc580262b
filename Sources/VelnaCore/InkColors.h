#pragma once
// Ink colours. A stroke names its colour by a palette token ("@blue"), which stands for one colour on light
// pages and another on dark ones, or as a plain colour ("#" and six hexadecimal digits), which is swapped
// for the page's ink colour when it would vanish on that page.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QtGlobal>

#include <optional>

namespace InkCodec {

// The ten tokens; a chunk's colour index is a position in this list.
const QStringList& palette();

// The plain colour to draw a stroke's colour with on a dark or a light page. A text that is neither a plain
// colour nor a known token draws as "@ink".
QString resolve(const QString& color, bool dark);

// Relative luminance (WCAG 2.0), 0 to 1; 0 for anything but a plain colour.
double luminance(QStringView color);

// A plain colour's 24-bit value: "#" and exactly six hexadecimal digits of either case, nothing else (no
// signs, blanks or "0x").
std::optional<quint32> plainColor(QStringView text);

// The value of a text made only of hexadecimal digits, any number of them (at least one), kept to its low
// 24 bits; nothing for any other text.
std::optional<quint32> hexLow24(QStringView digits);

} // namespace InkCodec
