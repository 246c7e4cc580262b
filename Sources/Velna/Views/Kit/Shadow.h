#pragma once
// A soft shadow under a rounded card, painted by the card's own widget into room it keeps around the card.

#include <QMarginsF>
#include <QRectF>

class QColor;
class QPainter;

namespace Shadow {
// Black at `opacity` under the rounded rectangle `shape`, spread over `blur` across its edge and moved down
// by `dy`.
void paint(QPainter& painter, const QRectF& shape, qreal radius, qreal opacity, qreal blur, qreal dy);
// How far such a shadow reaches past its shape on each side.
QMarginsF reach(qreal blur, qreal dy);
// A raised card: that shadow, the shape filled with `fill` and a 1-point `border` inside its edge.
void paintCard(QPainter& painter, const QRectF& shape, qreal radius, const QColor& fill, const QColor& border,
               qreal opacity, qreal blur, qreal dy);
} // namespace Shadow
