/*
 * Shows one line of text in a single font and theme colour, its setters marking the layout stale
 * when the size hint may change and asking for a repaint when the look does.
 */
#include "TextLine.h"

#include "Kit.h"
#include "KitSupport.h"
#include "Themed.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

TextLine::TextLine(const QFont& font, Color color, QWidget* parent)
    : QWidget(parent), font_(font), color(color) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TextLine::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

void TextLine::setColor(Color next) {
    if (next == color) return;
    color = next;
    update();
}

void TextLine::setOpacity(qreal opacity) {
    if (opacity == opacity_) return;
    opacity_ = opacity;
    update();
}

qreal TextLine::opacity() const {
    // Once a fade is set, whatever setOpacity stored has no effect until setFade(nullptr). The
    // pointer is borrowed and read at each paint, so the fade has to outlive this line or be taken
    // away first.
    return fade ? fade->value() : opacity_;
}

void TextLine::setFade(const StateFade* next) {
    fade = next;
    update();
}

void TextLine::setMaximumTextWidth(int width) {
    maximumTextWidth = width;
    updateGeometry();
}

QSize TextLine::sizeHint() const {
    const QFontMetricsF metrics(font_);
    const int width = int(std::ceil(metrics.horizontalAdvance(text_)));
    return {qMin(width, maximumTextWidth), int(std::ceil(metrics.height()))};
}

QSize TextLine::minimumSizeHint() const {
    // No width is demanded, so a layout can squeeze the line and leave the text to be cut.
    return {0, sizeHint().height()};
}

void TextLine::paintEvent(QPaintEvent*) {
    const qreal shown = opacity();
    if (text_.isEmpty() || shown <= 0) return;
    QPainter painter(this);
    painter.setOpacity(shown);
    painter.setFont(font_);
    painter.setPen((Themed::tokens(this).*color)());
    paintTextLine(painter, rect(), text_, layoutDirection());
}
