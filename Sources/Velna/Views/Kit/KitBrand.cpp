// The application mark, the assistant's mark, direction-aware placement and one-line texts.
#include "Kit.h"
#include "KitSupport.h"
#include "Resources.h"
#include "Symbols.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmapCache>
#include <QStyle>
#include <cmath>

namespace Brand {

// An image that is absent or fails to load falls through to the symbol, drawn in black at 128. If
// that is null too, the result is a null image, which paint takes as nothing to draw.
QImage load(const std::optional<QString>& path, const QString& fallbackSymbol) {
    if (path) {
        const QImage image(*path);
        if (!image.isNull()) return image;
    }
    const QPixmap symbol = Symbols::icon(fallbackSymbol, Qt::black, 128);
    if (!symbol.isNull()) return symbol.toImage();
    return QImage();
}

// Loaded on the first call and kept for the rest of the run. That call may build a pixmap, so the
// GUI application has to exist by then.
const QImage& mark() {
    static const QImage made = load(Resources::url(QStringLiteral("logo-mark"), QStringLiteral("png")));
    return made;
}

// Draws the mark stretched to fill rect, in one colour. The tinted copy is made at device
// resolution and shared through QPixmapCache, so repeated paints skip the scaling.
void paint(QPainter& painter, const QRectF& rect, const QColor& color) {
    const QImage& image = mark();
    if (image.isNull() || rect.isEmpty()) return;
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(int(std::lround(rect.width() * ratio)), int(std::lround(rect.height() * ratio)));
    if (pixels.isEmpty()) return;
    // The key holds the colour with its alpha and the size in device pixels: a 20 by 20 rect at
    // ratio 2 is stored as 40x40, apart from the ratio 1 copy. The image needs no place in the key
    // because mark() never changes.
    const QString key =
        QStringLiteral("brand:%1:%2x%3").arg(color.rgba(), 0, 16).arg(pixels.width()).arg(pixels.height());
    QPixmap tinted;
    if (!QPixmapCache::find(key, &tinted)) {
        // Only the mark's shape counts: its opaque parts take the colour.
        QImage shape = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                           .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter tint(&shape);
        // SourceIn replaces the colour and keeps the shape's alpha, so smoothed edges stay soft.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(shape.rect(), color);
        tint.end();
        tinted = QPixmap::fromImage(shape);
        QPixmapCache::insert(key, tinted);
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The pixmap carries no pixel ratio of its own, so its full pixel rect is mapped onto the
    // logical rect.
    painter.drawPixmap(rect, tinted, QRectF(tinted.rect()));
    painter.restore();
}

} // namespace Brand

DaloMark::DaloMark(qreal size, QWidget* parent) : QWidget(parent), size(size) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A fractional size is rounded up so that the circle is not cut off.
QSize DaloMark::sizeHint() const {
    const int side = int(std::ceil(size));
    return QSize(side, side);
}

void DaloMark::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0, 0, size, size);
    painter.setPen(Qt::NoPen);
    painter.setBrush(t.accentSoft());
    painter.drawEllipse(circle);
    // For a size of 50 the mark is 28 wide and starts 11 in from each edge of the circle.
    const qreal side = size * 0.56;
    const QPointF centre = circle.center();
    Brand::paint(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), t.accent());
}

// Mirrors rect inside within for right-to-left layouts. With within from 0 to 100, a rect from 10
// to 30 moves to 70 to 90.
QRectF visualRect(Qt::LayoutDirection direction, const QRectF& within, const QRectF& rect) {
    if (direction != Qt::RightToLeft) return rect;
    QRectF mirrored = rect;
    mirrored.moveLeft(within.left() + within.right() - rect.right());
    return mirrored;
}

// The result is relative to the layout: text that runs against it is aligned to the trailing side.
// Right-to-left text thus ends up on the right in either layout, once the label has applied its
// own mirroring.
Qt::Alignment bidi(const QString& text, Qt::LayoutDirection direction) {
    const bool textRtl = textIsRightToLeft(text);
    return textRtl != (direction == Qt::RightToLeft) ? Qt::AlignTrailing : Qt::AlignLeading;
}

// Reads the text as it is now, so call it again after the text or the direction changes. The width
// expands because alignment shows only when the label is wider than its text.
void bidi(QLabel* label, Qt::LayoutDirection direction) {
    label->setAlignment(bidi(label->text(), direction) | (label->alignment() & Qt::AlignVertical_Mask));
    label->setSizePolicy(QSizePolicy::Expanding, label->sizePolicy().verticalPolicy());
}

// The side comes from the layout and the reading order from the text. visualAlignment marks its
// result as absolute, so the text direction set below does not flip it a second time.
QTextOption textLineOption(const QString& text, Qt::LayoutDirection direction, Qt::Alignment vertical) {
    QTextOption option(QStyle::visualAlignment(direction, Qt::AlignLeading) | vertical);
    option.setTextDirection(textIsRightToLeft(text) ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    return option;
}

// Set the painter's font before calling, since the text is measured and shortened with it. The
// direction is judged from the full text, not from the shortened one.
void paintTextLine(QPainter& painter, const QRectF& rect, const QString& text, Qt::LayoutDirection direction,
                   Qt::Alignment vertical) {
    const QString shown = QFontMetricsF(painter.font()).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, shown, textLineOption(text, direction, vertical));
}
