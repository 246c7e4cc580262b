/*
 * Lays out and paints one card: the front above a row that holds "::" and the back. places() works
 * out the rectangles and the widget's height for a given width, and heightForWidth(), card() and
 * paintEvent() go through it, so the height a layout reserves fits what is painted at that width.
 * Nothing is cached: each call measures the texts again. Rectangles are worked out left to right,
 * and only paintEvent() mirrors them.
 */
#include "CardPeek.h"

#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Shadow.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal padX = 16;
constexpr qreal padY = 14;
constexpr qreal spacing = 8;     // front to the back's row
constexpr qreal markSpacing = 7; // "::" to the back
constexpr qreal radius = 14;
constexpr qreal shadowBlur = 8;
constexpr qreal shadowDown = 3;
const QString mark = QStringLiteral("::");
} // namespace

CardPeek::CardPeek(const QString& front, const QString& back, QWidget* parent)
    : QWidget(parent), front_(front), back_(back) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void CardPeek::setCard(const QString& front, const QString& back) {
    if (front == front_ && back == back_) return;
    front_ = front;
    back_ = back;
    // The height follows from both texts, so the layout has to ask for it again; a repaint alone
    // would keep the old height.
    updateGeometry();
    update();
}

WrapStyle CardPeek::frontStyle() {
    return {Fonts::text(14.5, QFont::Medium), 3};
}

WrapStyle CardPeek::backStyle() {
    return {Fonts::text(13.5), 2};
}

QFont CardPeek::markFont() {
    return Fonts::text(13, QFont::Bold);
}

CardPeek::Places CardPeek::places(qreal width) const {
    Places p;
    // At the hinted width of 272 this is 272 - 32 = 240. The floor of 1 keeps the wrapping width
    // positive in a very narrow widget.
    const qreal inner = std::max<qreal>(width - 2 * padX, 1);
    const qreal frontHeight = Wrapped::height(front_, frontStyle(), inner);
    p.front = QRectF(padX, padY, inner, frontHeight);

    // The mark and the back share their first baseline.
    const QFontMetricsF markMetrics(markFont());
    const QFontMetricsF backMetrics(backStyle().font);
    const qreal rowTop = padY + frontHeight + spacing;
    // The larger ascent sets the line: with ascents of 12 for the mark and 13 for the back, the
    // baseline lies 13 below rowTop and the mark starts 1 lower than the back.
    const qreal baseline = rowTop + std::max(markMetrics.ascent(), backMetrics.ascent());
    const qreal markWidth = markMetrics.horizontalAdvance(mark);
    p.mark = QRectF(padX, baseline - markMetrics.ascent(), markWidth, markMetrics.height());
    const qreal backLeft = padX + markWidth + markSpacing;
    const qreal backWidth = std::max<qreal>(width - padX - backLeft, 1);
    // At least one line high, even when the back is empty.
    const qreal backHeight = std::max(Wrapped::height(back_, backStyle(), backWidth), backMetrics.height());
    p.back = QRectF(backLeft, baseline - backMetrics.ascent(), backWidth, backHeight);

    const qreal bottom = std::max(p.mark.bottom(), p.back.bottom()) + padY;
    p.card = QRectF(0, 0, width, bottom);
    p.height = bottom + Shadow::reach(shadowBlur, shadowDown).bottom();
    return p;
}

QRectF CardPeek::card() const {
    return places(width()).card;
}

int CardPeek::heightForWidth(int width) const {
    // Rounded up, because dropping the fraction would cut into the room kept for the shadow.
    return int(std::ceil(places(width).height));
}

QSize CardPeek::sizeHint() const {
    const int width = 272;
    return {width, heightForWidth(width)};
}

QSize CardPeek::minimumSizeHint() const {
    return {int(2 * padX + 40), heightForWidth(272)};
}

void CardPeek::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    const Places p = places(width());
    const Qt::LayoutDirection direction = layoutDirection();
    const auto visual = [&](const QRectF& r) { return visualRect(direction, QRectF(rect()), r); };

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card spans the full width, so it is the same rectangle in both directions and needs no
    // mirroring.
    Shadow::paintCard(painter, p.card, radius, t.raised(), t.line(), t.theme.isDark() ? 0.4 : 0.06,
                      shadowBlur, shadowDown);

    Wrapped::paint(painter, visual(p.front), front_, frontStyle(), t.ink(), direction);
    painter.setFont(markFont());
    painter.setPen(t.accent());
    painter.drawText(visual(p.mark), Qt::AlignCenter | Qt::TextSingleLine, mark);
    Wrapped::paint(painter, visual(p.back), back_, backStyle(), t.ink2(), direction);
}
