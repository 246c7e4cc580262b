#pragma once
// The geometry of the paragraph decorations, as pure functions of a paragraph's measures: list markers,
// check boxes, quote bars, code cards, rules and the cards of carried blocks. Coordinates grow downwards.

#include "EditorVocabulary.h"

#include <QLineF>
#include <QList>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

#include <utility>

namespace Decorations {

// What each paragraph (kind and depth, in text order) shows as its number: a number item its count at its
// depth, every other paragraph 0. A number item after a paragraph that is no list item starts again at 1;
// bullet and check items leave the counts alone; any other paragraph clears them.
QList<int> numbers(const QList<std::pair<Kind, int>>& paragraphs);

// The box of a line `lineHeight` tall whose baseline is at `baseline`: fixed-height lines put their extra
// room above the letters, with the baseline at four fifths of the line.
QRectF lineBox(qreal baseline, qreal left, qreal width, qreal lineHeight);

// The list indent of a depth: the same one the text gets.
qreal listIndent(int depth);

struct Bullet {
    QRectF rect;
    bool circle = true; // even depths are round, odd depths rounded squares
};
// `lead` is the edge where the paragraph's lines start; `xHeight` that of the list font.
Bullet bullet(qreal lead, int depth, bool rtl, qreal baseline, qreal xHeight);
// The left edge of a number label `labelWidth` wide: 6 before the text.
qreal numberLeft(qreal lead, int depth, bool rtl, qreal labelWidth);
// The 16 by 16 box, 4 clear of the text, centred on the middle of the capitals.
QRectF checkBox(qreal lead, int depth, bool rtl, qreal baseline, qreal capHeight);
// The tick inside a ticked box.
QPolygonF tick(const QRectF& box);
// The click area of a box: grown by 5 on every side.
QRectF checkHitArea(const QRectF& box);

// `top` is the first line's top, `height` the paragraph's drawn height.
QRectF quoteBar(qreal left, qreal right, bool rtl, qreal top, qreal height);
// One code line's piece of the card; consecutive code lines meet edge to edge.
QRectF codeCard(qreal left, qreal width, qreal top, qreal height, bool codeBefore, bool codeAfter);
// The card's outline: corners rounded by 10 only where the block of code begins or ends.
QPainterPath codeCardPath(const QRectF& card, bool roundTop, bool roundBottom);
// A 1-point line across 8 % to 92 % of the width, on whole pixels.
QLineF rule(qreal left, qreal width, const QRectF& box);
QRectF carriedCard(qreal left, qreal width, const QRectF& box);
// The wavy line under a misspelled word, from x `from` to x `to` along `y`: waves 4 long, 2.4 high.
QPainterPath wave(qreal from, qreal to, qreal y);

} // namespace Decorations
