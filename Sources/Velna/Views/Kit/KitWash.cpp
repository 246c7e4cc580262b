// The hover and selection background.
#include "Kit.h"
#include "KitSupport.h"

#include <QPaintEvent>
#include <QPainter>

// Hover is blended first and selection over it, so at selected = 1 the result is accentSoft
// whatever the hover, and with both at 0 it is fully transparent.
QColor Wash::fill(const Tokens& tokens, qreal selected, qreal hover) {
    const QColor hovered = mixColor(clearOf(tokens.wash()), tokens.wash(), hover);
    return mixColor(hovered, tokens.accentSoft(), selected);
}

void Wash::paint(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill) {
    if (fill.alpha() == 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, radius, radius);
    painter.restore();
}

WashWidget::WashWidget(bool selected, qreal radius, QWidget* parent)
    : QWidget(parent), selected(selected), radius_(radius), hoverFade(new HoverFade(this, 120)),
      selectFade(new StateFade(this, 140)) {
    // The widget is not visible yet, so one created selected jumps to 1 without fading.
    selectFade->set(selected);
}

void WashWidget::setSelected(bool selected) {
    if (selected == this->selected) return;
    this->selected = selected;
    selectFade->set(selected);
    update();
}

void WashWidget::setRadius(qreal radius) {
    radius_ = radius;
    update();
}

QColor WashWidget::washFill() const {
    return Wash::fill(kitTokens(this), selectFade->value(), hoverFade->value());
}

// Switches as soon as the pointer enters or leaves, while the value that washFill() reads is still
// on its way there.
bool WashWidget::isHovered() const {
    return hoverFade->isOn();
}

void WashWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Wash::paint(painter, rect(), radius_, washFill());
}
