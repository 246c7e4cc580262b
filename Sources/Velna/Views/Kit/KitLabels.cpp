// Section labels, leaders and key hints.
#include "Fonts.h"
#include "KeyText.h"
#include "Kit.h"
#include "KitSupport.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <cmath>

namespace {
// Rounds up so that whole-pixel widgets never end up smaller than their content: 40.2 becomes 41.
QSize ceilSize(const QSizeF& size) {
    return QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
}

QFont sectionFont() {
    return Fonts::text(13.5, QFont::Medium);
}
} // namespace

SectionLabel::SectionLabel(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Setting the same text again costs no layout pass or repaint.
void SectionLabel::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

QSize SectionLabel::sizeHint() const {
    const QFontMetricsF metrics(sectionFont());
    return ceilSize(QSizeF(metrics.horizontalAdvance(text_), metrics.height()));
}

// The text is shortened at paint time to the current width, so text_ stays whole and reappears
// when the label grows.
void SectionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(sectionFont());
    painter.setPen(kitTokens(this).ink2());
    const QString shown = painter.fontMetrics().elidedText(text_, Qt::ElideRight, width());
    // visualAlignment resolves the leading side and marks it as absolute, so drawText does not
    // mirror it again.
    painter.drawText(
        rect(), int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeading | Qt::AlignVCenter)), shown);
}

Leader::Leader(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize Leader::sizeHint() const {
    return QSize(16, 4);
}

QSize Leader::minimumSizeHint() const {
    return QSize(16, 4);
}

QPen Leader::pen(const QColor& color) {
    const qreal width = 1.4;
    QPen pen(color, width, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Dash lengths are in units of the pen width: 0.1 on and 5.0 off, in pixels.
    pen.setDashPattern({0.1 / width, 5.0 / width});
    pen.setDashOffset(0);
    return pen;
}

void Leader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen(kitTokens(this).lineStrong()));
    const qreal y = height() / 2.0;
    // From the leading edge, so the dots start there.
    if (layoutDirection() == Qt::RightToLeft)
        painter.drawLine(QPointF(width(), y), QPointF(0, y));
    else
        painter.drawLine(QPointF(0, y), QPointF(width(), y));
}

KeyHint::KeyHint(const QString& text, bool onAccent, QWidget* parent)
    : QWidget(parent), text_(text), onAccent(onAccent) {
    // Shortcut glyphs keep their order in every language.
    setLayoutDirection(Qt::LeftToRight);
    // Fixed in both directions, so a layout keeps the chip at the size computed from its text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

KeyHint::KeyHint(const QKeySequence& keys, bool onAccent, QWidget* parent)
    : KeyHint(KeyText::of(keys), onAccent, parent) {}

QFont KeyHint::font() {
    return Fonts::text(11, QFont::Medium);
}

// The extra 10 leaves 5 on each side of the centred text, and the height is always 18. KitButton
// measures its hints with this too, so a change here also alters button widths.
QSizeF KeyHint::chipSize(const QString& text) {
    return QSizeF(QFontMetricsF(font()).horizontalAdvance(text) + 10, 18);
}

QColor KeyHint::textColor(const Tokens& tokens, bool onAccent) {
    return onAccent ? paletteColor(tokens.theme.palette().accentOn, 0.75) : tokens.ink3();
}

QColor KeyHint::fillColor(const Tokens& tokens, bool onAccent) {
    return onAccent ? paletteColor(tokens.theme.palette().accentOn, 0.14) : tokens.wash();
}

// Serves both this widget and KitButton::paintLabel. The painter belongs to the caller, so its
// pen, brush, font and direction are restored at the end.
void KeyHint::paintChip(QPainter& painter, const QRectF& rect, const QString& text, const Tokens& tokens,
                        bool onAccent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fillColor(tokens, onAccent));
    painter.drawRoundedRect(rect, 5, 5);
    // A button's painter may run right to left, so the direction is forced here as well as in the
    // widget's constructor.
    painter.setLayoutDirection(Qt::LeftToRight);
    painter.setFont(font());
    painter.setPen(textColor(tokens, onAccent));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.restore();
}

QSize KeyHint::sizeHint() const {
    return ceilSize(chipSize(text_));
}

// The chip keeps its own size and is centred vertically: in a widget 24 high it starts at 3.
void KeyHint::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF chip = chipSize(text_);
    paintChip(painter, QRectF(QPointF(0, (height() - chip.height()) / 2), chip), text_, kitTokens(this),
              onAccent);
}
