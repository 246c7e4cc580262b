/*
 * Fixes its size from the point size once and hands the drawing to Symbols, reading the colour
 * from the theme's tokens at each paint rather than storing it.
 */
#include "SymbolView.h"

#include "Symbols.h"
#include "Themed.h"

#include <QPainter>

#include <cmath>

SymbolView::SymbolView(const QString& name, qreal points, Colour colour, QWidget* parent)
    : QWidget(parent), name_(name), colour(colour) {
    const int side = int(std::ceil(Symbols::boxFor(points)));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Tokens t = Themed::tokens(this);
    Symbols::paint(painter, rect(), name_, (t.*colour)(), layoutDirection());
}
