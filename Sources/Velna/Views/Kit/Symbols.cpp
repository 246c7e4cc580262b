/*
 * Turns a symbol name into a coloured pixmap and draws it. A name is looked up in the table, its
 * SVG is parsed once and kept, and icon() renders it at a whole number of pixels, tints it and
 * puts the result in QPixmapCache. paint() picks the pixel size from the painter's device and
 * places the pixmap on whole device pixels. The caches are shared by all callers and have no lock
 * here.
 */
#include "Symbols.h"

#include "Resources.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QSvgRenderer>
#include <array>
#include <cmath>
#include <memory>

namespace {

struct Entry {
    const char* name;
    const char* file;     // under resources/icons, without ".svg"
    bool leading = false; // drawn for the leading side: mirrored in right-to-left layouts
};

// The one table from symbol names to icon files.
constexpr std::array table{
    Entry{"arrow.left", "arrow-left"},
    Entry{"arrow.right", "arrow-right"},
    Entry{"arrow.up", "arrow-up"},
    Entry{"books.vertical", "books"},
    Entry{"books.vertical.fill", "books-fill"},
    Entry{"character.bubble", "translate"},
    Entry{"checkmark", "check"},
    Entry{"checkmark.circle", "check-circle"},
    Entry{"checkmark.circle.fill", "check-circle-fill"},
    Entry{"chevron.down", "caret-down"},
    Entry{"chevron.left", "caret-left"},
    Entry{"chevron.right", "caret-right"},
    Entry{"chevron.up", "caret-up"},
    Entry{"circle.dashed", "circle-dashed"},
    Entry{"doc.text", "file-text"},
    Entry{"ellipsis", "dots-three"},
    Entry{"folder", "folder"},
    Entry{"folder.fill", "folder-fill"},
    Entry{"folder.badge.plus", "folder-plus"},
    Entry{"house", "house"},
    Entry{"house.fill", "house-fill"},
    Entry{"leaf", "leaf"},
    Entry{"magnifyingglass", "magnifying-glass"},
    Entry{"paintpalette", "palette"},
    Entry{"pencil.and.scribble", "scribble"},
    Entry{"person.crop.circle", "user-circle"},
    Entry{"pin", "push-pin"},
    Entry{"pin.fill", "push-pin-fill"},
    Entry{"pin.slash", "push-pin-slash"},
    Entry{"play.fill", "play-fill"},
    Entry{"plus", "plus"},
    Entry{"plus.circle", "plus-circle"},
    Entry{"rectangle.stack", "cards"},
    Entry{"rectangle.stack.fill", "cards-fill"},
    Entry{"sidebar.leading", "sidebar-simple", true},
    Entry{"slider.horizontal.3", "sliders-horizontal"},
    Entry{"sparkles", "sparkle"},
    Entry{"square.and.arrow.down", "download-simple"},
    Entry{"square.and.arrow.up", "export"},
    Entry{"square.and.pencil", "note-pencil"},
    Entry{"stop.fill", "stop-fill"},
    Entry{"trash", "trash"},
    Entry{"trash.fill", "trash-fill"},
    Entry{"xmark", "x"},
};

// Scans the table from the top, so the first of two equal names would win. The pointer leads into
// the static table and stays valid.
const Entry* find(const QString& name) {
    for (const Entry& entry : table)
        if (name == QLatin1String(entry.name)) return &entry;
    return nullptr;
}

// Parsed icons, kept for the process; a missing or broken file is remembered as null.
QSvgRenderer* renderer(const QString& name) {
    // The map owns the renderers and callers get a bare pointer. Entries are not removed, and each
    // renderer sits behind a shared_ptr, so the pointer holds even when the map grows.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    const auto cached = renderers.constFind(name);
    if (cached != renderers.constEnd()) return cached->get();
    std::shared_ptr<QSvgRenderer> made;
    if (const auto path = Symbols::resource(name)) {
        made = std::make_shared<QSvgRenderer>(*path);
        if (!made->isValid()) made.reset();
    }
    renderers.insert(name, made);
    return made.get();
}

} // namespace

namespace Symbols {

bool has(const QString& name) {
    return find(name) != nullptr;
}

QStringList names() {
    QStringList all;
    for (const Entry& entry : table)
        all << QLatin1String(entry.name);
    return all;
}

std::optional<QString> resource(const QString& name) {
    const Entry* entry = find(name);
    if (!entry) return std::nullopt;
    return Resources::url(QStringLiteral("icons/") + QLatin1String(entry->file), QStringLiteral("svg"));
}

QPixmap icon(const QString& name, const QColor& color, qreal size, qreal devicePixelRatio) {
    const int pixels = int(std::lround(size * devicePixelRatio));
    // A size that rounds to 0 pixels, such as 0.4 at ratio 1, gives a null pixmap, as does a name
    // outside the table.
    if (pixels < 1 || !has(name)) return {};
    const QString key = QStringLiteral("symbol:%1:%2:%3").arg(name).arg(color.rgba(), 0, 16).arg(pixels);
    QPixmap pixmap;
    // QPixmapCache may drop a pixmap when it runs full; the icon is then rendered again from the
    // kept renderer without parsing.
    if (QPixmapCache::find(key, &pixmap)) return pixmap;
    QSvgRenderer* svg = renderer(name);
    if (!svg) return {};
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and the tint below relies on alpha 0 wherever the icon
    // draws nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    svg->render(&painter, QRectF(0, 0, pixels, pixels));
    // Keep the icon's shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the colour by the alpha already there, so soft edges stay soft and the
    // SVG's own colours vanish.
    painter.fillRect(image.rect(), color);
    painter.end();
    pixmap = QPixmap::fromImage(image);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPixmapCache::insert(key, pixmap);
    return pixmap;
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color,
           Qt::LayoutDirection direction) {
    const qreal side = std::min(rect.width(), rect.height());
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPixmap pixmap = icon(name, color, side, ratio);
    // Also covers a name outside the table, which is why the result of find() below is used
    // without a null check.
    if (pixmap.isNull()) return;
    // Drawn at its own pixel size on whole device pixels: scaling a small icon by a fraction of a pixel
    // drops whole rows of it.
    const qreal drawn = pixmap.width() / ratio;
    // With a 17 by 17 box at 0, 0 and ratio 1.5, 25.5 pixels round to 26 and drawn is 17.33; the
    // origin of -0.17 is -0.25 device pixels and rounds to 0.
    const QPointF origin(std::round((rect.center().x() - drawn / 2) * ratio) / ratio,
                         std::round((rect.center().y() - drawn / 2) * ratio) / ratio);
    const QRectF target(origin, QSizeF(drawn, drawn));
    const bool mirror = direction == Qt::RightToLeft && find(name)->leading;
    painter.save();
    if (mirror) {
        // Flips about the target's own vertical centre line, so the mirrored icon covers the same
        // rectangle.
        painter.translate(target.center().x(), 0);
        painter.scale(-1, 1);
        painter.translate(-target.center().x(), 0);
    }
    // Whole pixels onto whole pixels, mirrored or not: smoothing would only blur a mirrored copy.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !mirror);
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
    painter.restore();
}

} // namespace Symbols
