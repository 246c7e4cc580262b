/*
 * Turns an arc over a fixed ring by moving an angle on a timer; the timer runs from
 * setSpinning(true) to setSpinning(false), which also show and hide the widget.
 */
#include "Spinner.h"

#include "Themed.h"

#include <QPainter>

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    turn.setInterval(16);
    connect(&turn, &QTimer::timeout, this, [this] {
        angle = (angle + 6) % 360;
        update();
    });
}

void Spinner::setSpinning(bool spinning) {
    setVisible(spinning);
    if (spinning)
        turn.start();
    else
        turn.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Tokens t = Themed::tokens(this);
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(t.line(), 2));
    painter.drawEllipse(ring);
    painter.setPen(QPen(t.ink3(), 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc() counts in sixteenths of a degree, anticlockwise when positive, so the negated
    // start turns the arc clockwise.
    painter.drawArc(ring, -angle * 16, 100 * 16);
}
