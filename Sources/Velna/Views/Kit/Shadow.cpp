/*
 * Builds a soft shadow from a few translucent rounded rectangles of growing size, since QPainter
 * has no blur of its own. paintCard() lays the shadow first and the card over it; reach() gives
 * the margins that hold the outermost layer.
 */
#include "Shadow.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace Shadow {

void paint(QPainter& painter, const QRectF& shape, qreal radius, qreal opacity, qreal blur, qreal dy) {
    if (opacity <= 0) return;
    // Layers from inside the edge to outside it; together they are as dark as asked under the shape and
    // fade out past the edge.
    const int layers = std::clamp(int(blur / 2), 3, 12);
    // Layers of alpha a, n of them, cover 1 - (1 - a)^n together, solved here for a: opacity 0.3
    // and blur 20 give 10 layers of about 0.035.
    const qreal each = 1 - std::pow(1 - std::min(opacity, 0.99), 1.0 / layers);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(each)));
    for (int k = 1; k <= layers; ++k) {
        // Runs from inside the edge to blur / 2 outside it: with blur 20 and 10 layers, from -8 to
        // 10.
        const qreal grow = blur * (qreal(k) / layers - 0.5);
        const QRectF layer = shape.translated(0, dy).adjusted(-grow, -grow, grow, grow);
        const qreal round = std::max<qreal>(0, radius + grow);
        painter.drawRoundedRect(layer, round, round);
    }
    painter.restore();
}

QMarginsF reach(qreal blur, qreal dy) {
    const qreal half = blur / 2;
    return {half, std::max<qreal>(0, half - dy), half, half + dy};
}

void paintCard(QPainter& painter, const QRectF& shape, qreal radius, const QColor& fill, const QColor& border,
               qreal opacity, qreal blur, qreal dy) {
    paint(painter, shape, radius, opacity, blur, dy);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(shape, radius, radius);
    painter.fillPath(outline, fill);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // Half a unit in, so that the 1-wide pen stays inside the filled shape.
    painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    painter.restore();
}

} // namespace Shadow
