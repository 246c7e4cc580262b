/*
 * Paints a themed rounded box and lets QLineEdit draw the text over it, with the height fixed and
 * the base colour transparent so the box stays visible.
 */
#include "PanelField.h"

#include "Fonts.h"
#include "Themed.h"

#include <QPainter>

namespace {
constexpr int padding = 10;
constexpr qreal radius = 9;
} // namespace

PanelField::PanelField(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    setFont(Fonts::text(14));
    setTextMargins(padding, 0, padding, 0);
    setFixedHeight(height);
    // The box is drawn here; the line edit draws only its text.
    QPalette look = palette();
    look.setColor(QPalette::Base, Qt::transparent);
    setPalette(look);
}

QSize PanelField::sizeHint() const {
    return {QLineEdit::sizeHint().width(), height};
}

QSize PanelField::minimumSizeHint() const {
    return {2 * padding + 20, height};
}

// The inner block ends this painter before QLineEdit opens its own on the same widget.
void PanelField::paintEvent(QPaintEvent* event) {
    {
        const Tokens t = Themed::tokens(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A 1-wide border inside the box.
        painter.setPen(QPen(t.line(), 1));
        painter.setBrush(t.surface());
        // A 1-wide pen straddles its path, so half a unit of inset keeps the border inside and its
        // outer radius at 9.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    QLineEdit::paintEvent(event);
}
