/*
 * Draws one wrapped text and reports the height it needs at a given width. The size policy carries
 * the height-for-width flag, and setText() calls updateGeometry() so that a surrounding layout
 * asks for the sizes again.
 */
#include "Sentence.h"

#include "Kit.h"
#include "Themed.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>

#include <cmath>

Sentence::Sentence(const QFont& font, std::function<QColor(const Tokens&)> color, QWidget* parent)
    : QWidget(parent), color(std::move(color)) {
    setFont(font);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Sentence::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    updateGeometry();
    update();
}

int Sentence::heightForWidth(int width) const {
    // The 1e6 height leaves the text room to wrap downwards; a width of 0 or less is measured as
    // 1.
    const QRectF bounds =
        QFontMetricsF(font()).boundingRect(QRectF(0, 0, std::max(width, 1), 1e6), Qt::TextWordWrap, text_);
    return int(std::ceil(bounds.height()));
}

QSize Sentence::sizeHint() const {
    // The height is the one at width 400, even when the text on one line is narrower or wider.
    return {int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1, heightForWidth(400)};
}

QSize Sentence::minimumSizeHint() const {
    return {40, QFontMetricsF(font()).height() > 0 ? 1 : 0};
}

void Sentence::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color(Themed::tokens(this)));
    const Qt::Alignment side = QStyle::visualAlignment(layoutDirection(), bidi(text_, layoutDirection()));
    painter.drawText(rect(), int(side | Qt::AlignTop | Qt::TextWordWrap), text_);
}
