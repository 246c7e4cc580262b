/*
 * Turns paragraph measures into rects, lines and paths, keeping nothing between calls. The list
 * markers are placed back from the text edge that listIndent() gives, measured rightwards from
 * `lead`, or leftwards for right-to-left text. numbers() alone needs the whole run of paragraphs,
 * since a count depends on those before it.
 */
#include "Decorations.h"

#include <QHash>

#include <cmath>

namespace Decorations {

// Number items at depths 0, 0, 1, 0, 1 show 1, 2, 1, 3, 1.
QList<int> numbers(const QList<std::pair<Kind, int>>& paragraphs) {
    QList<int> out;
    out.reserve(paragraphs.size());
    QHash<int, int> counts;
    std::optional<Kind> previous;
    for (const auto& [kind, depth] : paragraphs) {
        int shown = 0;
        if (kind == Kind::number) {
            if (!previous || !previous->isList()) counts.clear();
            // Returning to a shallower depth forgets the deeper counts, so the next nested list
            // starts at 1. erase() already gives the next iterator, so the loop header must not
            // advance.
            for (auto it = counts.begin(); it != counts.end();)
                it = it.key() > depth ? counts.erase(it) : std::next(it);
            shown = ++counts[depth];
        } else if (!kind.isList()) {
            counts.clear();
        }
        out.append(shown);
        previous = kind;
    }
    return out;
}

QRectF lineBox(qreal baseline, qreal left, qreal width, qreal lineHeight) {
    // A baseline at 100 with a height of 30 gives a box from 76 to 106.
    return QRectF(left, baseline - lineHeight * 0.8, width, lineHeight);
}

qreal listIndent(int depth) {
    // Depth 0 gives 26 and depth 1 gives 52; a negative depth counts as 0.
    return (qMax(depth, 0) + 1) * 26;
}

Bullet bullet(qreal lead, int depth, bool rtl, qreal baseline, qreal xHeight) {
    const qreal indent = listIndent(depth);
    // 13 is half an indent step, so the bullet sits in the middle of the step next to the text.
    const QPointF centre(rtl ? lead - indent + 13 : lead + indent - 13, baseline - xHeight / 2);
    const qreal size = depth == 0 ? 6 : 5;
    const bool circle = depth % 2 == 0;
    // Depths 0, 1 and 2 give a circle of 6, a square of 4 and a circle of 5.
    const qreal side = circle ? size : size - 1;
    return {QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), circle};
}

qreal numberLeft(qreal lead, int depth, bool rtl, qreal labelWidth) {
    const qreal indent = listIndent(depth);
    // At depth 0 with lead 0, a label 10 wide runs from 10 to 20, before text at 26. Right to
    // left, the label's left edge is the one facing the text, so its width does not matter.
    return rtl ? lead - indent + 6 : lead + indent - 6 - labelWidth;
}

QRectF checkBox(qreal lead, int depth, bool rtl, qreal baseline, qreal capHeight) {
    const qreal indent = listIndent(depth);
    // The 20 is the box's 16 plus the gap of 4; right to left, only the gap counts.
    const qreal left = rtl ? lead - indent + 4 : lead + indent - 20;
    return QRectF(left, baseline - capHeight / 2 - 8, 16, 16);
}

QPolygonF tick(const QRectF& box) {
    return QPolygonF({QPointF(box.left() + 4, box.center().y() + 0.2),
                      QPointF(box.left() + 7, box.bottom() - 4.2),
                      QPointF(box.right() - 3.8, box.top() + 4.4)});
}

QRectF checkHitArea(const QRectF& box) {
    return box.adjusted(-5, -5, 5, 5);
}

QRectF quoteBar(qreal left, qreal right, bool rtl, qreal top, qreal height) {
    // Inset by 3 at both ends; a paragraph less than 6 high gives an empty bar, not a negative
    // one.
    return QRectF(rtl ? right - 3 : left, top + 3, 3, qMax<qreal>(0, height - 6));
}

QRectF codeCard(qreal left, qreal width, qreal top, qreal height, bool codeBefore, bool codeAfter) {
    // A lone line from 100 to 120 gets a card from 92 to 128; with code on both sides it stays 100
    // to 120.
    const qreal cardTop = codeBefore ? top : top - 8;
    const qreal bottom = codeAfter ? top + height : top + height + 8;
    return QRectF(left, cardTop, width, bottom - cardTop);
}

QPainterPath codeCardPath(const QRectF& card, bool roundTop, bool roundBottom) {
    constexpr qreal radius = 10;
    const qreal t = roundTop ? radius : 0;
    const qreal b = roundBottom ? radius : 0;
    QPainterPath path;
    path.moveTo(card.left() + t, card.top());
    path.lineTo(card.right() - t, card.top());
    // Angles run anticlockwise from three o'clock, so 90 with a sweep of -90 goes clockwise from
    // the top to the right side. The outline keeps that direction throughout.
    if (t > 0) path.arcTo(QRectF(card.right() - 2 * radius, card.top(), 2 * radius, 2 * radius), 90, -90);
    path.lineTo(card.right(), card.bottom() - b);
    if (b > 0)
        path.arcTo(QRectF(card.right() - 2 * radius, card.bottom() - 2 * radius, 2 * radius, 2 * radius), 0,
                   -90);
    path.lineTo(card.left() + b, card.bottom());
    if (b > 0) path.arcTo(QRectF(card.left(), card.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.lineTo(card.left(), card.top() + t);
    if (t > 0) path.arcTo(QRectF(card.left(), card.top(), 2 * radius, 2 * radius), 180, -90);
    path.closeSubpath();
    return path;
}

QLineF rule(qreal left, qreal width, const QRectF& box) {
    // Halves round away from zero, then half a point down, so the line covers whole pixels.
    const qreal y = std::round(box.center().y()) + 0.5;
    return QLineF(left + 0.08 * width, y, left + 0.92 * width, y);
}

QRectF carriedCard(qreal left, qreal width, const QRectF& box) {
    return QRectF(left, box.top() + 4, width, box.height() - 8);
}

QPainterPath wave(qreal from, qreal to, qreal y) {
    QPainterPath path;
    if (to <= from) return path;
    path.moveTo(from, y);
    bool up = true;
    // Each step is half a wave; from 0 to 5 the pieces are 0 to 2, 2 to 4 and a shortened 4 to 5.
    for (qreal x = from; x < to; x += 2, up = !up) {
        const qreal end = qMin(x + 2, to);
        // A quadratic curve reaches half its control point's offset, so 2.4 bends the line by 1.2
        // each way.
        path.quadTo(QPointF((x + end) / 2, up ? y - 2.4 : y + 2.4), QPointF(end, y));
    }
    return path;
}

} // namespace Decorations
