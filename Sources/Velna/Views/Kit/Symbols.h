#pragma once
// Named interface symbols ("doc.text", "chevron.left", "pin.fill", ...) drawn from the SVG icons compiled
// into the program. A name ending in ".fill" is the filled form of its base name where one exists. Names
// without an icon draw nothing. Main thread only (drawing and caches).

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>

class QPainter;

namespace Symbols {
// Whether the name has an icon.
bool has(const QString& name);
// Every name that has an icon, in table order.
QStringList names();
// The resource path of the name's icon, or nothing.
std::optional<QString> resource(const QString& name);

// The icon as a square pixmap `size` logical pixels across at the given pixel ratio, every opaque part in
// `color`. Null for a name without an icon or a size below one pixel. Cached per name, colour and size.
QPixmap icon(const QString& name, const QColor& color, qreal size, qreal devicePixelRatio = 1.0);

// Draws the icon centred in `rect` as a square of the rect's smaller side, at the painter's pixel ratio. In a
// right-to-left layout, a symbol that names a side by reading direction ("sidebar.leading") is mirrored.
void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
           Qt::LayoutDirection direction = Qt::LeftToRight);

// The icon box that matches text of a point size, so a symbol sits with the text around it.
inline qreal boxFor(qreal pointSize) {
    return pointSize * 1.2;
}
} // namespace Symbols
