/*
 * Lays out and paints a two-sided card with its animations, and the two-line buttons that go with
 * it. setCard stores the new sides and starts the animations, whose ticks write entering,
 * revealing and leaving and ask for a repaint. paintEvent turns these amounts into opacity and
 * offset, drawing the previous card, kept in gone, beneath the current one. Both the height given
 * to layouts and the painting take their geometry from places(), so a change to the arrangement
 * belongs there.
 */
#include "CardFace.h"

#include "FocusRing.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"
#include "Shadow.h"
#include "Themed.h"

#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

namespace {
constexpr qreal room = 40; // around the card, part of the click target
constexpr qreal padX = 48;
constexpr qreal padY = 44;
constexpr qreal spacing = 22; // front, rule, back
constexpr qreal cardMaxWidth = 640;
constexpr qreal cardMinHeight = 260;
constexpr qreal radius = 22;
constexpr qreal ruleWidth = 64;
constexpr qreal ruleHeight = 1.5;
constexpr qreal shadowBlur = 22;
constexpr qreal shadowDown = 10;
// How far below its final place a new card, and likewise a newly revealed back, starts before it
// rises.
constexpr qreal enterRise = 14;
constexpr qreal revealRise = 6;
constexpr qreal pressedScale = 0.96;
constexpr int pressMs = 250; // a quick spring with a little bounce
} // namespace

CardFace::CardFace(QWidget* parent)
    : QWidget(parent), enter(new QVariantAnimation(this)), reveal(new QVariantAnimation(this)),
      leave(new QVariantAnimation(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    enter->setDuration(300);
    // OutBack runs past 1 before settling, so entering can exceed 1. At 1.1 the offset in
    // paintEvent is -1.4, a little above the final place, which makes the bounce; the opacity is
    // clamped there for the same reason.
    enter->setEasingCurve(QEasingCurve::OutBack);
    reveal->setDuration(180);
    reveal->setEasingCurve(QEasingCurve::OutCubic);
    leave->setDuration(300);
    leave->setEasingCurve(QEasingCurve::OutCubic);
    // This animation has fixed ends and runs down from 1 to 0, while animate() sets the ends of
    // the other two.
    leave->setStartValue(1.0);
    leave->setEndValue(0.0);
    connect(enter, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        entering = v.toReal();
        update();
    });
    connect(reveal, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        revealing = v.toReal();
        update();
    });
    connect(leave, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        leaving = v.toReal();
        update();
    });
    // An animation cut short by stop() does not get here, which is why setCard and hideEvent reset
    // the same fields themselves.
    connect(leave, &QVariantAnimation::finished, this, [this] {
        leaving = 0;
        gone = {};
        update();
    });
}

WrapStyle CardFace::frontStyle() {
    return {Fonts::text(25, QFont::Medium), 0, 5, Qt::AlignHCenter};
}

WrapStyle CardFace::backStyle() {
    return {Fonts::text(21), 0, 4, Qt::AlignHCenter};
}

// Restarts an animation whose progress is kept in amount. When the widget is not visible, amount
// goes straight to 1, so that the card is complete when it appears.
void CardFace::animate(QVariantAnimation* animation, qreal& amount) {
    animation->stop();
    if (!isVisible()) {
        amount = 1;
        return;
    }
    // Set at once, so that a repaint before the first tick does not flash the finished state.
    amount = 0;
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->start();
}

void CardFace::setCard(const QString& cardId, const QString& front, const QString& back, bool showBack) {
    const bool fresh = cardId != id;
    // True when the back comes into view: the same card is turned, or another card arrives with
    // its back already showing. Setting the same card again with its back shown updates the text
    // without replaying the reveal.
    const bool revealed = showBack && (!shown || fresh);
    // Runs before the fields below are overwritten, because gone needs the old sides. Going from
    // "a" with its back shown to "b" without one fades out both sides of "a" while the front of
    // "b" enters. A card still leaving from an earlier change is dropped.
    if (fresh) {
        leave->stop();
        leaving = 0;
        gone = {};
        if (seen && isVisible()) {
            gone = {front_, back_, shown};
            leaving = 1;
            leave->start();
        }
    }
    // Remembers whether this card was set while the widget was visible; if not, the next card
    // comes in without this one fading out.
    seen = isVisible();
    id = cardId;
    front_ = front;
    back_ = back;
    shown = showBack;
    if (fresh) animate(enter, entering);
    if (revealed) animate(reveal, revealing);
    // Showing the back or changing a text can change the height needed for the same width.
    updateGeometry();
    update();
}

// At a width of 400 the card is 320 wide and starts at 40, with 224 left for text. A front 30 high
// alone needs 118 with padding, so the card keeps its minimum of 260 and the front starts 115
// below its top. With a back 100 high the content is 175.5, the card grows to 263.5 and the front
// starts at 44.
CardFace::Places CardFace::places(qreal width, const Face& face) const {
    Places p;
    // The lower limits of 1, here and for the inner width, keep very narrow widths from giving
    // zero or negative sizes.
    const qreal cardWidth = std::clamp<qreal>(width - 2 * room, 1, cardMaxWidth);
    const qreal inner = std::max<qreal>(cardWidth - 2 * padX, 1);
    const qreal frontHeight = Wrapped::height(face.front, frontStyle(), inner);
    qreal content = frontHeight;
    qreal backHeight = 0;
    if (face.shown) {
        backHeight = Wrapped::height(face.back, backStyle(), inner);
        content += spacing + ruleHeight + spacing + backHeight;
    }
    const qreal cardHeight = std::max(cardMinHeight, content + 2 * padY);
    // The card is moved down by the shadow's reach above it, and the reach below is added to the
    // total height, so the widget has room for the whole shadow.
    const QMarginsF reach = Shadow::reach(shadowBlur, shadowDown);
    const qreal left = (width - cardWidth) / 2;
    p.card = QRectF(left, reach.top(), cardWidth, cardHeight);
    // The content sits in the middle of the card.
    qreal y = p.card.top() + (cardHeight - content) / 2;
    p.front = QRectF(left + padX, y, inner, frontHeight);
    y += frontHeight + spacing;
    // The rule gets a place even when the back is hidden; paintFace returns before using it.
    p.rule = QRectF(left + (cardWidth - ruleWidth) / 2, y, ruleWidth, ruleHeight);
    y += ruleHeight + spacing;
    p.back = QRectF(left + padX, y, inner, backHeight);
    p.height = p.card.bottom() + reach.bottom();
    return p;
}

QRectF CardFace::card() const {
    return places(width()).card;
}

int CardFace::heightForWidth(int width) const {
    // Rounded up so that a fraction of a pixel is not cut off at the bottom.
    return int(std::ceil(places(width).height));
}

QSize CardFace::sizeHint() const {
    const int width = int(cardMaxWidth + 2 * room);
    return {width, heightForWidth(width)};
}

QSize CardFace::minimumSizeHint() const {
    // The width is 216, which leaves 40 for text after the room and padding on both sides. The
    // height is the one needed at the full width of 720.
    return {int(2 * room + 2 * padX + 40), heightForWidth(int(cardMaxWidth + 2 * room))};
}

void CardFace::mouseReleaseEvent(QMouseEvent* event) {
    // A button released outside the widget does not count, but a release in the room around the
    // card does.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
    QWidget::mouseReleaseEvent(event);
}

void CardFace::hideEvent(QHideEvent* event) {
    // What was on screen before is not seen leaving when the face shows again.
    leave->stop();
    leaving = 0;
    gone = {};
    seen = false;
    QWidget::hideEvent(event);
}

void CardFace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (leaving > 0) {
        // The card answered fades where it stood, under the one coming in.
        painter.save();
        painter.setOpacity(std::clamp<qreal>(leaving, 0, 1));
        // The old face is drawn with its reveal complete, even if its back was still fading in
        // when the next card came.
        paintFace(painter, gone, 1);
        painter.restore();
    }
    painter.setOpacity(std::clamp<qreal>(entering, 0, 1));
    painter.translate(0, (1 - entering) * enterRise);
    paintFace(painter, {front_, back_, shown}, revealing);
}

void CardFace::paintFace(QPainter& painter, const Face& face, qreal reveal) const {
    const Tokens t = Themed::tokens(this);
    const Places p = places(width(), face);
    const Qt::LayoutDirection direction = layoutDirection();
    Shadow::paint(painter, p.card, radius, t.theme.isDark() ? 0.45 : 0.07, shadowBlur, shadowDown);
    QPainterPath shape;
    shape.addRoundedRect(p.card, radius, radius);
    painter.fillPath(shape, t.raised());
    painter.setPen(QPen(t.line(), 1));
    painter.setBrush(Qt::NoBrush);
    // Moved in by half a pixel, so that the one-pixel line lies inside the card's edge instead of
    // straddling it.
    painter.drawRoundedRect(p.card.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);

    Wrapped::paint(painter, p.front, face.front, frontStyle(), t.ink(), direction);
    if (!face.shown) return;
    painter.fillRect(p.rule, t.line());
    painter.save();
    // setOpacity replaces the current value, so the opacity set by paintEvent has to be multiplied
    // in. A card half entered with its back half revealed paints the back at 0.25. The front and
    // the rule do not take part in the reveal.
    painter.setOpacity(painter.opacity() * std::clamp<qreal>(reveal, 0, 1));
    painter.translate(0, (1 - reveal) * revealRise);
    Wrapped::paint(painter, p.back, face.back, backStyle(), t.ink2(), direction);
    painter.restore();
}

// GradeButton

GradeButton::GradeButton(bool strong, QWidget* parent)
    : QAbstractButton(parent), strong(strong), press(new StateFade(this, pressMs, QEasingCurve::OutBack)) {
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(this, &QAbstractButton::pressed, this, [this] { press->set(true); });
    connect(this, &QAbstractButton::released, this, [this] { press->set(false); });
}

void GradeButton::setInterval(const QString& interval) {
    if (interval == interval_) return;
    interval_ = interval;
    update();
}

void GradeButton::enterEvent(QEnterEvent* event) {
    hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void GradeButton::leaveEvent(QEvent* event) {
    hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void GradeButton::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    // A press value of 0.5 gives a scale of 0.98, and 1 gives 0.96. The translations to and from
    // the centre make the button shrink in place rather than towards its top left corner.
    if (const qreal scale = 1 - (1 - pressedScale) * press->value(); scale != 1) {
        painter.translate(box.center());
        painter.scale(scale, scale);
        painter.translate(-box.center());
    }
    // Hovering and pressing change the fill of an ordinary button only; a strong one keeps the
    // accent and shows a press by its scale.
    const QColor fill = strong ? t.accent() : (hover || isDown()) ? t.washStrong() : t.wash();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 12, 12);
    if (FocusRing::shows(this)) FocusRing::paint(painter, box, 12, t);

    const QColor label = strong ? (t.theme.isDark() ? QColor(0x11, 0x11, 0x11) : QColor(Qt::white)) : t.ink();
    const QFont nameFont = Fonts::text(14, QFont::DemiBold);
    const QFont intervalFont = Fonts::text(12);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF intervalMetrics(intervalFont);
    // The two lines are centred as one block. In a button 54 high, with lines of 17 and 15, the
    // block is 35, so the name starts at 9.5 and the interval at 29.5.
    const qreal both = nameMetrics.height() + 3 + intervalMetrics.height();
    const qreal top = (box.height() - both) / 2;
    painter.setPen(label);
    painter.setFont(nameFont);
    painter.drawText(QRectF(0, top, box.width(), nameMetrics.height()), Qt::AlignCenter | Qt::TextSingleLine,
                     text());
    // Set after the name has been drawn, so that only the interval is fainter.
    painter.setOpacity(0.75);
    painter.setFont(intervalFont);
    painter.drawText(QRectF(0, top + nameMetrics.height() + 3, box.width(), intervalMetrics.height()),
                     Qt::AlignCenter | Qt::TextSingleLine, interval_);
}
