/*
 * Paints a label and a track whose knob position comes from a fade value between off and on. The
 * button's checked state drives that fade through checkStateSet() and nextCheckState(), and
 * paintEvent() reads it for both the track colour and the knob's place. The label and track boxes
 * are laid out left to right and then passed through visualRect() with the layout direction.
 */
#include "Switch.h"

#include "FocusRing.h"
#include "Fonts.h"
#include "Kit.h"
#include "KitSupport.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {
constexpr qreal trackWidth = 26;
constexpr qreal trackHeight = 15;
constexpr qreal labelSpacing = 10;
} // namespace

Switch::Switch(const QString& label, qreal fontSize, QWidget* parent)
    : QAbstractButton(parent), fontSize(fontSize), knob(new StateFade(this, 140)) {
    setText(label);
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Switch::sizeHint() const {
    const QFontMetricsF metrics(Fonts::text(fontSize));
    const qreal width = std::ceil(metrics.horizontalAdvance(text())) + labelSpacing + trackWidth;
    // Keeps at least one unit of room above and below the track when the font is small.
    return {int(std::ceil(width)), int(std::ceil(std::max(metrics.height(), trackHeight + 2)))};
}

QSize Switch::minimumSizeHint() const {
    return sizeHint();
}

QRectF Switch::track() const {
    const QRectF box(width() - trackWidth, (height() - trackHeight) / 2, trackWidth, trackHeight);
    return visualRect(layoutDirection(), QRectF(rect()), box);
}

void Switch::checkStateSet() {
    knob->set(isChecked());
}

// A click holds back checkStateSet() while it changes the state, so the knob has to be set from
// here as well.
void Switch::nextCheckState() {
    QAbstractButton::nextCheckState();
    knob->set(isChecked());
}

void Switch::paintEvent(QPaintEvent*) {
    const Tokens t = kitTokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) painter.setOpacity(0.45);
    painter.setFont(Fonts::text(fontSize));
    painter.setPen(t.ink2());
    const QRectF label(0, 0, width() - trackWidth - labelSpacing, height());
    paintTextLine(painter, visualRect(layoutDirection(), QRectF(rect()), label), text(), layoutDirection());

    const qreal on = knob->value();
    const QRectF box = track();
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixColor(t.washStrong(), t.accent(), on));
    painter.drawRoundedRect(box, trackHeight / 2, trackHeight / 2);
    if (FocusRing::shows(this)) FocusRing::paint(painter, box, trackHeight / 2, t);
    const qreal knobSide = trackHeight - 3;
    // The knob is 12 wide and travels 26 - 3 - 12 = 11, so its leading edge goes from 1.5 to 12.5
    // and leaves 1.5 free at either end.
    const qreal travel = trackWidth - 3 - knobSide;
    const qreal fromLeading = 1.5 + travel * on;
    const qreal x = layoutDirection() == Qt::RightToLeft ? box.right() - fromLeading - knobSide
                                                         : box.left() + fromLeading;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, box.top() + 1.5, knobSide, knobSide));
}
