#pragma once
// The arithmetic of drawing a notebook page, kept apart from the widgets so it can be checked alone: the
// page's size on screen, its paper, and the sizes and colours the drawing uses at a scale k (view points per
// page point).

#include "Ink.h"

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

namespace InkPageLayout {

inline constexpr double maxViewWidth = 880;
inline constexpr double sidePadding = 52;

// A page is drawn at most this many times as tall as it is wide, and at least its inverse: a manifest may
// name any size, but paper is never a ribbon.
inline constexpr double maxAspect = 8;
// The pixels of one page's image at most (32 MB of ARGB): a page that would need more is drawn at a lower
// pixel ratio and scaled up, so that the pages being drawn and kept stay within their memory budget.
inline constexpr qint64 maxImagePixels = qint64(8) * 1024 * 1024;

// The width of every page view when the notebook page is `available` wide: the padding off, at most 880.
double viewWidth(double available);
// View points per page point; a page narrower than 1 point counts as 1.
double scale(double viewWidth, double pageWidth);
// The page's height over its width, kept within the shapes paper takes.
double aspect(double pageWidth, double pageHeight);
double viewHeight(double viewWidth, double pageWidth, double pageHeight);
// How many page points down the view shows: the page's height, or less when its shape was clamped.
double drawnHeight(double pageWidth, double pageHeight);

// The pixel ratio a page of `size` (view points) is drawn at: `pixelRatio`, or less when the image would pass
// maxImagePixels. And the image's pixels at that ratio.
double imageRatio(QSizeF size, double pixelRatio);
QSize imagePixels(QSizeF size, double pixelRatio);

struct Paper {
    quint32 rgb = 0;
    bool dark = false;
    friend bool operator==(const Paper&, const Paper&) = default;
};

struct Tone {
    QLatin1StringView name;
    Paper paper;
};
const std::array<Tone, 4>& tones();

// The paper of a tone: a named tone, or "#" and hexadecimal digits (their low 24 bits; dark when the
// luminance is below 0.18, so any length but six digits is dark). Nothing means the theme's raised colour
// and the theme's darkness.
std::optional<Paper> paper(const std::optional<QString>& tone);

struct Tint {
    quint32 rgb = 0;
    double opacity = 1;
    friend bool operator==(const Tint&, const Tint&) = default;
};
Tint ruling(bool dark);       // lines; dots take 1.6 times the opacity
double rulingWidth(double k); // the lines' width
double dotRadius(double k);   // the ruling's dots
quint32 textColor(bool dark); // text boxes
double textSize(double k);    // text boxes' font size
// A text box's layout rectangle: never less than 24 points high before the 1.5 line allowance.
QRectF textRect(const InkText& box, double k);

// A stroke's colour on a page of that darkness; black when its colour cannot be read.
quint32 strokeColor(const InkStroke& stroke, bool dark);
// A one-point stroke is a dot of this diameter.
double dotDiameter(float pressure, double width, double k);
// A pen or pencil stroke between two points of these pressures.
double penWidth(float pressure0, float pressure1, double width, double k);

// The box around a stroke's points, in page points; empty for a stroke without points.
QRectF bounds(const InkStroke& stroke);
// Not drawn at all: the points lie wholly beyond one page size around the page.
bool farOutside(const InkStroke& stroke, double pageWidth, double pageHeight);

} // namespace InkPageLayout
